#pragma once

#include "StopStartEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

//==============================================================================
/**
    SPINbrake: a tape-stop / turntable-brake effect.

    The processor is what a host loads: it declares the stereo buses, owns the three
    parameters (ParameterLayout.h) and their saved state (SavedState.h), answers the
    host's questions, creates the editor, and hands each block to the stop/start
    engine (StopStartEngine.h) with the parameter values read at its start.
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

    /** The engine's position, for offline tools and tests that run the processor on
        their own thread (see spinbrake::StopStartEngine::getSnapshot). */
    spinbrake::StopStartEngine::Snapshot getEngineSnapshot() const noexcept { return engine.getSnapshot(); }

private:
    //==============================================================================
    // The parameters' values, fetched once: the audio thread reads them each block
    // without looking them up by ID.
    std::atomic<float>* stopTimeValue = nullptr;
    std::atomic<float>* startTimeValue = nullptr;
    std::atomic<float>* transportValue = nullptr;

    spinbrake::StopStartEngine engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SPINbrakeAudioProcessor)
};
