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
    the fuzzers can use it as well as the tests.

    The engine must match the model in the engine's order of arithmetic exactly, and
    the model in the formulas' literal order within literalTolerance: that one checks
    that the engine's order still computes the formulas (the polynomial sine, say). */
struct LockStep
{
    using Signal = std::function<float (int channel, long long sample)>;

    /** The rounding gap between the two orders of arithmetic grows with the signal.
        For signals within +-1, as every lock-step run uses: measured at 1.07e-6 over
        30 s of full-scale noise at each of nine rates and block sizes with random
        automation (the engine's order matched exactly throughout), and at 1.37e-6
        on other full-scale noise; counted from the operations (a dozen roundings of
        sums up to about 2.5, and the polynomial sine's 1.8e-7) it stays below 2e-6.
        50 times that bound is far below any real fault: a wrong tap, a sample out of
        step, a curve off by a thousandth. */
    static constexpr float literalTolerance = 1.0e-4f;

    explicit LockStep (double sampleRate)
    {
        prepare (sampleRate);
    }

    /** Prepares both afresh, as a host preparing again would. */
    void prepare (double sampleRate)
    {
        engine.prepare (sampleRate, 2);
        model.prepare (sampleRate, 2);
        literal.prepare (sampleRate, 2);
    }

    /** Clears both, as a reset or a release would. */
    void clear()
    {
        engine.clear();
        model.prepare (model.rate, 2);
        literal.prepare (literal.rate, 2);
    }

    // clang-format off
    void setTransport (bool on)       { settings.transportOn = on; }
    void setStopTime (float seconds)  { settings.stopTimeSeconds = seconds; }
    void setStartTime (float seconds) { settings.startTimeSeconds = seconds; }
    bool transportOn() const          { return settings.transportOn; }
    // clang-format on

    /** Runs one block of `numSamples` through the engine and both models, on
        `numChannels` channels, and returns where they first disagree (empty if nowhere). */
    std::string block (int numSamples, const Signal& signal, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        std::vector<std::vector<float>> exact ((size_t) numChannels, std::vector<float> ((size_t) numSamples));
        auto plain = exact;

        for (int ch = 0; ch < numChannels; ++ch)
            for (int k = 0; k < numSamples; ++k)
                buffer.setSample (ch, k, exact[(size_t) ch][(size_t) k] = plain[(size_t) ch][(size_t) k] = signal (ch, clock + k));

        run (model, exact, numSamples);
        run (literal, plain, numSamples);
        engine.process (buffer, settings);

        auto mismatch = firstDifference (buffer, exact, 0.0f, "");

        if (mismatch.empty())
            mismatch = firstDifference (buffer, plain, literalTolerance, " (the literal formulas)");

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

    spinbrake::StopStartEngine engine;
    ReferenceEngine model { ReferenceEngine::Arithmetic::engineOrder };
    ReferenceEngine literal { ReferenceEngine::Arithmetic::literal };
    spinbrake::StopStartEngine::BlockSettings settings { spinbrake::parameters::stopTimeRange.defaultValue,
                                                         spinbrake::parameters::startTimeRange.defaultValue, false };
    long long clock = 0;

private:
    void run (ReferenceEngine& m, std::vector<std::vector<float>>& data, int numSamples)
    {
        std::vector<float*> channels;

        for (auto& channel : data)
            channels.push_back (channel.data());

        m.process (channels.data(), (int) channels.size(), numSamples,
                   settings.stopTimeSeconds, settings.startTimeSeconds, settings.transportOn);
    }

    std::string firstDifference (const juce::AudioBuffer<float>& actual, const std::vector<std::vector<float>>& wanted,
                                 float tolerance, const char* which) const
    {
        for (int ch = 0; ch < actual.getNumChannels(); ++ch)
            for (int k = 0; k < actual.getNumSamples(); ++k)
            {
                const auto a = actual.getSample (ch, k), w = wanted[(size_t) ch][(size_t) k];

                if (! (std::abs (a - w) <= tolerance))
                    return "sample " + std::to_string (clock + k) + " channel " + std::to_string (ch) + ": "
                         + juce::String (a, 9).toStdString() + " instead of " + juce::String (w, 9).toStdString() + which;
            }

        return {};
    }
};
