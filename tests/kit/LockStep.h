#pragma once

#include "ReferenceEngine.h"
#include "Parameters.h"
#include "StopStartEngine.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

/*  The engine and the plain model run side by side: the same blocks of the same
    signal, with the same settings at each block. Free of any test framework, so that
    the fuzzers can use it as well as the tests. */
struct LockStep
{
    using Signal = std::function<float (int channel, long long sample)>;

    explicit LockStep (double sampleRate)
    {
        prepare (sampleRate);
    }

    /** Prepares both afresh, as a host preparing again would. */
    void prepare (double sampleRate)
    {
        engine.prepare (sampleRate, 2);
        model.prepare (sampleRate, 2);
    }

    /** Clears both, as a reset or a release would. */
    void clear()
    {
        engine.clear();
        model.prepare (model.rate, 2);
    }

    void setTransport (bool on)       { settings.transportOn = on; }
    void setStopTime (float seconds)  { settings.stopTimeSeconds = seconds; }
    void setStartTime (float seconds) { settings.startTimeSeconds = seconds; }
    bool transportOn() const          { return settings.transportOn; }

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
                       settings.stopTimeSeconds, settings.startTimeSeconds, settings.transportOn);
        engine.process (buffer, settings);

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

    StopStartEngine engine;
    ReferenceEngine model;
    StopStartEngine::BlockSettings settings { spinbrake::parameters::stopTimeRange.defaultValue,
                                              spinbrake::parameters::startTimeRange.defaultValue, false };
    long long clock = 0;
};
