#include "FuzzSupport.h"
#include "LockStep.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

using spinbrake::StopStartEngine;

/*  The engine under whatever a host can make the processor hand it: any sample rate
    (absurd ones included), blocks of any length up to 4096 samples, 0 to 3 channels,
    the durations any parameter value turns into (NaN and infinities too, held to
    their range as the processor holds them), any transport pattern, preparation and
    clearing in between, and audio containing NaN, infinities and denormals. Checked:

    - nothing crashes or reads out of bounds;
    - a stop that has completed outputs exact zeros while the transport stays on;
    - the engine never gets stuck: with valid parameters, the transport off and one
      ring's worth of finite input, the output equals the input again, and a new
      stop then replays only finite audio and ends in exact zeros.

    Half the inputs instead hold the engine to the plain model, sample for sample, with
    valid settings only. There the transport edges are timed against the end of the
    running ramp (a few samples before it, on it, a few after), and the block that
    holds the completion starts and ends anywhere around it: the places where the
    block-wise rendering can lose step with the sample-wise model.

    Rates are kept low (8 Hz to 1 kHz, or ones the engine treats as 1 Hz or refuses),
    so that an eight-second ring is short and each input runs in about a millisecond.
    Low rates also make the ring shorter than the rendering's chunks at times, so
    chunks meet the ring's end often. */

namespace
{
    namespace params = spinbrake::parameters;

    double chooseRate (FuzzedDataProvider& in)
    {
        static const double absurd[] = {
            std::numeric_limits<double>::quiet_NaN(),
            -std::numeric_limits<double>::infinity(),
            -48000.0,
            0.0,
            1.0e-300,
            0.5,
            1.0,
            1.5,
            std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::infinity(),
            1.0e300,
            StopStartEngine::maxSampleRate * 1.001,
            4.0e9,
        };

        if (in.ConsumeIntegralInRange<int> (0, 3) == 0)
            return absurd[in.ConsumeIntegralInRange<size_t> (0, std::size (absurd) - 1)];

        return in.ConsumeFloatingPointInRange<double> (8.0, 1000.0);
    }

    float chooseValue (FuzzedDataProvider& in)
    {
        static const float special[] = {
            std::numeric_limits<float>::quiet_NaN(),
            -std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::denorm_min(),
            -std::numeric_limits<float>::denorm_min() * 77.0f,
            std::numeric_limits<float>::min(),
            std::numeric_limits<float>::max(),
            -std::numeric_limits<float>::max(),
            0.0f,
            -0.0f,
            1.0f,
            -1.0f,
            0.5f,
        };

        switch (in.ConsumeIntegralInRange<int> (0, 3))
        {
            case 0:  return special[in.ConsumeIntegralInRange<size_t> (0, std::size (special) - 1)];
            case 1:  return in.ConsumeFloatingPoint<float>();
            default: return in.ConsumeFloatingPointInRange<float> (-1.0f, 1.0f);
        }
    }

    /** The engine with the settings it is handed, from parameter values as a host
        left them: the processor holds durations to their range before the engine
        sees them. */
    struct Rig
    {
        StopStartEngine engine;
        float stopTime = params::stopTimeRange.defaultValue, startTime = params::startTimeRange.defaultValue;
        float transport = 0.0f;

        StopStartEngine::BlockSettings settings() const noexcept
        {
            return { params::sanitisedDuration (stopTime, params::stopTimeRange),
                     params::sanitisedDuration (startTime, params::startTimeRange), params::isOn (transport) };
        }
    };

    float input (int channel, long long k)
    {
        return 0.5f * (float) std::sin (0.3 * (double) k + channel) + 0.01f;
    }

    /** Processes a block and checks that a completed stop stays exact silence. */
    void processBlock (Rig& rig, juce::AudioBuffer<float>& buffer)
    {
        const auto before = rig.engine.getSnapshot();
        const auto settings = rig.settings();
        const auto transportOn = settings.transportOn;
        rig.engine.process (buffer, settings);

        if (before.ringLength > 0 && before.state == StopStartEngine::stopped && transportOn)
            for (int ch = 0; ch < juce::jmin (buffer.getNumChannels(), before.numChannels); ++ch)
                for (int k = 0; k < buffer.getNumSamples(); ++k)
                    fuzz_support::require (std::fpclassify (buffer.getSample (ch, k)) == FP_ZERO,
                                           "a completed stop is not exact silence");
    }

    /** `numSamples` of finite stereo input, whose output must be finite from sample
        `finiteFrom` on; returns the last block's output. */
    juce::AudioBuffer<float> runFinite (Rig& rig, long long& clock, long long numSamples, long long finiteFrom)
    {
        constexpr int blockSize = 64;
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (long long done = 0; done < numSamples; done += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < blockSize; ++k)
                    buffer.setSample (ch, k, input (ch, clock + k));

            processBlock (rig, buffer);

            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < blockSize; ++k)
                    if (done + k >= finiteFrom)
                        fuzz_support::require (std::isfinite (buffer.getSample (ch, k)),
                                               "finite input gives non-finite output after the ring was rewritten");
            clock += blockSize;
        }

        return buffer;
    }
}

namespace
{
    void requireMatch (const std::string& mismatch)
    {
        if (! mismatch.empty())
        {
            std::fprintf (stderr, "engine and model differ at %s\n", mismatch.c_str());
            fuzz_support::fail ("the engine does not follow the model");
        }
    }

    /** The engine against the model, with transport edges timed around ramp ends. */
    int compareWithModel (FuzzedDataProvider& in)
    {
        const auto pickRate = [&in] { return in.ConsumeBool() ? 1.0 : in.ConsumeFloatingPointInRange<double> (8.0, 1000.0); };
        auto rate = pickRate();
        LockStep twin (rate);
        const auto signal = [] (int ch, long long k) { return 0.9f * input (ch, k); };
        long long budget = 40000;

        const auto run = [&] (int numSamples, int numChannels) {
            requireMatch (twin.block (numSamples, signal, numChannels));
            budget -= juce::jmax (1, numSamples);
        };

        while (in.remaining_bytes() > 0 && budget > 0)
        {
            switch (in.ConsumeIntegralInRange<int> (0, 9))
            {
                case 0:
                    twin.setTransport (! twin.transportOn());
                    break;

                case 1:
                {
                    const auto stop = in.ConsumeBool();
                    const auto seconds = in.ConsumeFloatingPointInRange<float> (0.0f, 4.0f);

                    if (stop)
                        twin.setStopTime (params::sanitisedDuration (seconds, params::stopTimeRange));
                    else
                        twin.setStartTime (params::sanitisedDuration (seconds, params::startTimeRange));
                    break;
                }

                case 2:
                case 3:
                case 4:
                {
                    // Up to the end of the running ramp, give or take a few samples, in
                    // two blocks split anywhere, the second running on past it; then
                    // the transport flips at once.
                    const auto untilEnd = twin.samplesUntilRampCompletes();
                    const auto target = juce::jmax (0, untilEnd + in.ConsumeIntegralInRange<int> (-3, 3));
                    const auto first = in.ConsumeIntegralInRange<int> (0, target);
                    run (first, 2);
                    run (target - first + in.ConsumeIntegralInRange<int> (0, 200), in.ConsumeIntegralInRange<int> (0, 3));
                    twin.setTransport (! twin.transportOn());
                    break;
                }

                case 5:
                    twin.clear();
                    break;

                case 6:
                    rate = pickRate();
                    twin.prepare (rate);
                    break;

                default:
                    run (in.ConsumeIntegralInRange<int> (0, 1100), in.ConsumeIntegralInRange<int> (0, 3));
                    break;
            }
        }

        return 0;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider in (data, size);

    if (in.ConsumeBool())
        return compareWithModel (in);

    Rig rig;

    auto rate = chooseRate (in);
    if (in.ConsumeBool())
        rig.engine.prepare (rate, 2);

    long long clock = 0, budget = 60000;
    juce::AudioBuffer<float> buffer (3, 4096);

    while (in.remaining_bytes() > 0 && budget > 0)
    {
        switch (in.ConsumeIntegralInRange<int> (0, 11))
        {
            case 0:
            case 1:
                rig.transport = in.ConsumeBool() ? 1.0f : 0.0f;
                break;

            case 2:
                (in.ConsumeBool() ? rig.stopTime : rig.startTime) = in.ConsumeFloatingPointInRange<float> (0.0f, 5.0f);
                break;

            case 3:
            {
                // What a careless host can leave in a parameter's value.
                float* values[] = { &rig.stopTime, &rig.startTime, &rig.transport };
                *values[in.ConsumeIntegralInRange<int> (0, 2)] = chooseValue (in);
                break;
            }

            case 4:
            case 5:
                rig.engine.clear();
                break;

            case 6:
                rate = chooseRate (in);
                rig.engine.prepare (rate, 2);
                break;

            default:
            {
                const auto channels = in.ConsumeIntegralInRange<int> (0, 3);
                const auto samples = in.ConsumeIntegralInRange<int> (0, 4096);
                buffer.setSize (channels, samples, false, false, true);
                const auto steady = in.ConsumeBool();
                const auto level = chooseValue (in);

                for (int ch = 0; ch < channels; ++ch)
                    for (int k = 0; k < samples; ++k)
                        buffer.setSample (ch, k, steady ? level * input (ch, clock + k) : (k % 7 == 0 ? chooseValue (in) : input (ch, clock + k)));

                processBlock (rig, buffer);
                clock += samples;
                budget -= juce::jmax (1, samples);
                break;
            }
        }
    }

    // Not stuck: valid settings, transport off, and enough finite audio to finish any
    // ramp and rewrite the whole ring.
    rig.stopTime = 0.08f + (float) (clock % 390) / 100.0f;
    rig.startTime = 0.04f + (float) (clock % 190) / 100.0f;
    rig.transport = 0.0f;

    const auto snapshot = rig.engine.getSnapshot();
    const auto fs = rate > 1.0 ? rate : 1.0;   // as the engine takes it; NaN gives 1
    const auto settle = snapshot.ringLength > 0 ? (long long) snapshot.ringLength + (long long) (fs * 2.5) + 128 : 128;
    const auto last = runFinite (rig, clock, settle, settle - 128);

    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < last.getNumSamples(); ++k)
            fuzz_support::require (last.getSample (ch, k) == input (ch, clock - last.getNumSamples() + k),
                                   "the output does not hand back to the input");

    if (snapshot.ringLength > 0)
    {
        fuzz_support::require (rig.engine.getSnapshot().state == StopStartEngine::idle, "the engine did not return to idle");

        // A new stop replays only clean audio and ends in exact zeros.
        rig.transport = 1.0f;
        const auto silent = runFinite (rig, clock, (long long) (rig.stopTime * fs) + 130, 0);

        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < silent.getNumSamples(); ++k)
                fuzz_support::require (std::fpclassify (silent.getSample (ch, k)) == FP_ZERO, "a stop does not end in exact zeros");
    }

    return 0;
}
