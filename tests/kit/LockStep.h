#pragma once

#include "ReferenceEngine.h"
#include "EngineRig.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

/*  The processor and the plain model run side by side: the same blocks of the same
    signal, with the parameter values the processor reads at each block. Free of any
    test framework, so that the fuzzers can use it as well as the tests. */
struct LockStep
{
    using Signal = std::function<float (int channel, long long sample)>;

    LockStep (double sampleRate, int announcedBlockSize)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, announcedBlockSize);
        processor.prepareToPlay (sampleRate, announcedBlockSize);
        model.prepare (sampleRate, 2);
    }

    void set (const char* id, float value) { testing_helpers::setParameter (processor.parameters, id, value); }
    void setTransport (bool on)            { set (testing_helpers::ids::transport, on ? 1.0f : 0.0f); }
    bool transportOn()                     { return testing_helpers::parameterValue (processor.parameters, testing_helpers::ids::transport) > 0.5f; }

    /** Runs one block of `numSamples` through both, on `numChannels` channels, and
        returns where they first differ by more than `tolerance` (empty if nowhere). */
    std::string block (int numSamples, const Signal& signal, int numChannels = 2, float tolerance = 1.0e-6f)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        std::vector<std::vector<float>> expected ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
        std::vector<float*> channels;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            for (int k = 0; k < numSamples; ++k)
                buffer.setSample (ch, k, expected[(size_t) ch][(size_t) k] = signal (ch, clock + k));

            channels.push_back (expected[(size_t) ch].data());
        }

        model.process (channels.data(), numChannels, numSamples,
                       testing_helpers::parameterValue (processor.parameters, testing_helpers::ids::stopTime),
                       testing_helpers::parameterValue (processor.parameters, testing_helpers::ids::startTime),
                       transportOn());
        processor.processBlock (buffer, midi);

        std::string mismatch;

        for (int ch = 0; ch < numChannels && mismatch.empty(); ++ch)
            for (int k = 0; k < numSamples; ++k)
            {
                const auto actual = buffer.getSample (ch, k), wanted = expected[(size_t) ch][(size_t) k];

                if (! (std::abs (actual - wanted) <= tolerance))
                {
                    mismatch = "sample " + std::to_string (clock + k) + " channel " + std::to_string (ch) + ": "
                             + std::to_string (actual) + " instead of " + std::to_string (wanted);
                    break;
                }
            }

        clock += numSamples;
        return mismatch;
    }

    /** Samples from now until the running ramp completes, counted on a copy of the
        model with the durations of the last block (0 when no ramp is running). */
    int samplesUntilRampCompletes() const
    {
        if (model.state != ReferenceEngine::stopping && model.state != ReferenceEngine::starting)
            return 0;

        auto probe = model;
        const auto running = probe.state;
        const auto on = probe.lastOn;
        float left = 0.0f, right = 0.0f;
        float* silence[2] = { &left, &right };
        int count = 0;

        while (probe.state == running)
        {
            probe.process (silence, 2, 1, probe.stopSeconds, probe.startSeconds, on);
            ++count;
        }

        return count;
    }

    SPINbrakeAudioProcessor processor;
    ReferenceEngine model;
    juce::MidiBuffer midi;
    long long clock = 0;
};
