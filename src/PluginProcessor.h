#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

//==============================================================================
/**
    SPINbrake: a tape-stop / turntable-brake effect.

    The processor owns the three parameters and the stop/start engine. The engine
    records every input sample into an eight-second ring per channel and, while the
    transport is engaged, plays the ring back through a read head that slows to a
    halt (stop) or accelerates back to normal speed (start).
*/
class SPINbrakeAudioProcessor : public juce::AudioProcessor
{
public:
    SPINbrakeAudioProcessor();
    ~SPINbrakeAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void reset() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    const juce::String getName() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    /** Taken in the destructor when needed and released only after every member below
        is gone (members are destroyed in reverse order). */
    std::unique_ptr<juce::MessageManagerLock> destructionLock;

public:
    //==============================================================================
    /** The parameter state the editor's controls attach to. */
    juce::AudioProcessorValueTreeState parameters;

    //==============================================================================
    enum EngineState { idle = 0, stopping = 1, stopped = 2, starting = 3 };

    /** The engine's position, for offline tools and tests that run the processor on
        their own thread. It is not synchronised with processBlock: never call it from
        another thread while audio is being processed. */
    struct EngineSnapshot
    {
        EngineState state;
        float rampProgress;
        double readPosition;
        int writeIndex;
        int ringLength;
        int numEngineChannels;
    };

    EngineSnapshot getEngineSnapshot() const noexcept;

    /** Highest sample rate the engine records at. Above it (or when the rings cannot
        be allocated) the engine stays unprepared and passes audio through unchanged. */
    static constexpr double maxEngineSampleRate = 3072000.0;

    /** Ring length, in samples, for a sample rate: eight seconds, at least 16, or 0
        when the rate is beyond what the engine supports. */
    static int ringLengthForSampleRate (double sampleRate) noexcept;

    /** The ramp shapes, as functions of the shaped progress q (0 at rest, 1 at speed). */
    static float rampGain (float q) noexcept;
    static float stopSpeed (float q) noexcept;
    static float startSpeed (float q) noexcept;

private:
    //==============================================================================
    void resetEngineState() noexcept;
    void clearEngine() noexcept;
    void recordIntoRings (const juce::AudioBuffer<float>&, int start, int numSamples, int numChannels) noexcept;
    /** Records and renders the block from its start while the ramp runs, in chunks;
        returns how many samples it has taken care of. A ramp that completes part-way
        through a chunk finishes that chunk in the state it completed into. */
    template <bool isStopping>
    int renderRamp (juce::AudioBuffer<float>&, int numSamples, int numChannels, float progressStep) noexcept;

    std::atomic<float>* stopTimeValue = nullptr;
    std::atomic<float>* startTimeValue = nullptr;
    std::atomic<float>* transportValue = nullptr;

    //==============================================================================
    // The engine.
    std::array<std::vector<float>, 2> ringBuffers;
    int ringLength = 0;
    int writeIndex = 0;
    int numEngineChannels = 0;
    double readPosition = 0.0;
    double currentSampleRate = 44100.0;
    float rampProgress = 0.0f;
    float stopTimeSeconds = 0.75f;
    float startTimeSeconds = 0.3f;
    bool lastTransportOn = false;
    EngineState engineState = idle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SPINbrakeAudioProcessor)
};
