#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace spinbrake
{
    //==============================================================================
    /**
    The stop/start engine: what the plug-in is for.

    It records every input sample into an eight-second ring per channel and, while
    the transport is engaged, plays the rings back through a read head that slows to a
    halt (a stop) or accelerates back to normal speed (a restart), pitch and speed
    together, while the level follows. It knows nothing of parameters or hosts: the
    processor hands it each block with the settings read at the start of that block.

    prepare allocates; process never allocates, locks or waits.
*/
    class StopStartEngine
    {
    public:
        enum State
        {
            idle = 0,
            stopping = 1,
            stopped = 2,
            starting = 3
        };

        /** What the processor reads from the parameters at the start of a block. */
        struct BlockSettings
        {
            float stopTimeSeconds, startTimeSeconds;
            bool transportOn;
        };

        /** The engine's position, for offline tools and tests that run it on their own
        thread. It is not synchronised with process: never call it from another thread
        while audio is being processed. */
        struct Snapshot
        {
            State state;
            float rampProgress;
            double readPosition;
            int writeIndex;
            int ringLength;
            int numChannels;
            float stopTimeSeconds;   // of the last block: a stop's cross-fade depends on it
        };

        /** Sizes and clears the rings for a sample rate (a rate of 1 or less, or not a
        number, counts as 1) and returns to idle. numChannels is 2 for two or
        more output channels, else 1. Above maxSampleRate, or when the rings
        cannot be allocated, the engine stays unprepared and leaves audio untouched. */
        void prepare (double sampleRate, int numOutputChannels);

        /** Zeroes the rings (keeping their length) and returns to idle: reset and release. */
        void clear() noexcept;

        /** Renders one block in place on the first numChannels channels of the buffer. */
        void process (juce::AudioBuffer<float>& buffer, const BlockSettings& settings) noexcept;

        Snapshot getSnapshot() const noexcept
        {
            return { engineState, rampProgress, readPosition, writeIndex, ringLength, numChannels, stopTimeSeconds };
        }

        //==============================================================================
        /** Highest sample rate the engine records at. */
        static constexpr double maxSampleRate = 3072000.0;

        /** Ring length, in samples, for a sample rate: eight seconds, at least 16, or 0
        when the rate is beyond what the engine supports. */
        static int ringLengthForSampleRate (double sampleRate) noexcept;

        /** The ramp shapes, as functions of the shaped progress q (0 at rest, 1 at speed). */
        static float rampGain (float q) noexcept;
        static float stopSpeed (float q) noexcept;
        static float startSpeed (float q) noexcept;

        /** The cross-fades between the live input and the replay. A stop fades the replay
        in over its first 3 ms: its share of the output, by the time since the stop
        began. A restart hands back to the live input over its last tenth: the live
        input's share, by the shaped progress q (from 0.9 to 1). */
        static float stopReplayShare (float secondsSinceStop) noexcept;
        static float startLiveShare (float q) noexcept;

        /** What a sample of a ramp is made of: the live input at `live`, plus the replay
        at `replay` (its share of the cross-fade times rampGain). */
        struct Mix
        {
            float live, replay;
        };
        static Mix mixAt (State rampState, float rampProgress, float stopTimeSeconds) noexcept;

        /** The read speed (1 is normal), the level a steady input comes out at (the live
        and replayed shares together) and the live input's share, in a state at a ramp
        progress, as the engine renders them with a stop time. */
        struct Motion
        {
            float speed = 1.0f, gain = 1.0f, live = 1.0f;
        };
        static Motion motionAt (State state, float rampProgress, float stopTimeSeconds) noexcept;

    private:
        void resetEngineState() noexcept;
        void recordIntoRings (const juce::AudioBuffer<float>&, int start, int numSamples, int channels) noexcept;

        /** Records and renders the block from its start while the ramp runs, in chunks;
        returns how many samples it has taken care of. A ramp that completes part-way
        through a chunk finishes that chunk in the state it completed into. */
        template <bool isStopping>
        int renderRamp (juce::AudioBuffer<float>&, int numSamples, int channels, float progressStep) noexcept;

        /** What the passes over one chunk of a ramp hand each other, per sample: the
        progress, the read head's tap and fraction, the live input's weight and the
        four tap weights. */
        struct RampChunk
        {
            static constexpr int maxLength = 128;
            float progress[maxLength], fraction[maxLength], live[maxLength];
            float w0[maxLength], w1[maxLength], w2[maxLength], w3[maxLength];
            int tap[maxLength];
        };

        /** The passes over a chunk. advanceRamp runs the progress and the read position
        on, sample by sample, and returns how many samples the ramp renders (fewer than
        numSamples when it completes); weighChunk turns each sample's progress and
        fraction into the live input's weight and four tap weights; mixTaps writes the
        output samples, from the buffer's sample `start` on. */
        template <bool isStopping>
        int advanceRamp (RampChunk&, int numSamples, float progressStep) noexcept;
        template <bool isStopping>
        void weighChunk (RampChunk&, int numSamples) const noexcept;
        void mixTaps (const RampChunk&, int numSamples, juce::AudioBuffer<float>&, int start, int channels) const noexcept;

        std::array<std::vector<float>, 2> ringBuffers;
        int ringLength = 0;
        int writeIndex = 0;
        int numChannels = 0;
        double readPosition = 0.0;
        double currentSampleRate = 44100.0;
        float rampProgress = 0.0f;
        float stopTimeSeconds = 0.75f;
        float startTimeSeconds = 0.3f;
        bool lastTransportOn = false;
        State engineState = idle;
    };

}   // namespace spinbrake
