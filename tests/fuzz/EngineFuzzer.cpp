#include "FuzzSupport.h"
#include "LockStep.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

/*  The engine under whatever a host can do: any sample rate (absurd ones included),
    block sizes up to beyond the announced one, 0 to 3 channels, parameter values
    pushed straight into the raw values (NaN and infinities too), any transport
    pattern, preparation, reset and release in between, and audio containing NaN,
    infinities and denormals. Checked:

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
    using Processor = SPINbrakeAudioProcessor;

    double chooseRate (FuzzedDataProvider& in)
    {
        static const double absurd[] = {
            std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), -48000.0, 0.0,
            1.0e-300, 0.5, 1.0, 1.5, std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::infinity(), 1.0e300, StopStartEngine::maxEngineSampleRate * 1.001, 4.0e9,
        };

        if (in.ConsumeIntegralInRange<int> (0, 3) == 0)
            return absurd[in.ConsumeIntegralInRange<size_t> (0, std::size (absurd) - 1)];

        return in.ConsumeFloatingPointInRange<double> (8.0, 1000.0);
    }

    float chooseValue (FuzzedDataProvider& in)
    {
        static const float special[] = {
            std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min() * 77.0f,
            std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
            0.0f, -0.0f, 1.0f, -1.0f, 0.5f,
        };

        switch (in.ConsumeIntegralInRange<int> (0, 3))
        {
            case 0:  return special[in.ConsumeIntegralInRange<size_t> (0, std::size (special) - 1)];
            case 1:  return in.ConsumeFloatingPoint<float>();
            default: return in.ConsumeFloatingPointInRange<float> (-1.0f, 1.0f);
        }
    }

    void setParameter (Processor& p, const char* id, float value)
    {
        spinbrake::parameters::setValue (p.parameters, id, value);
        // Also straight into the value the engine reads, in case an earlier raw store
        // left it at something the normalised value does not show.
        auto* parameter = p.parameters.getParameter (id);
        p.parameters.getRawParameterValue (id)->store (parameter->convertFrom0to1 (parameter->getValue()));
    }

    float input (int channel, long long k)
    {
        return 0.5f * (float) std::sin (0.3 * (double) k + channel) + 0.01f;
    }

    /** Processes a block and checks that a completed stop stays exact silence. */
    void processBlock (Processor& p, juce::AudioBuffer<float>& buffer)
    {
        const auto before = p.getEngineSnapshot();
        const auto transportOn = p.parameters.getRawParameterValue (spinbrake::parameters::transport)->load() > 0.5f;
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);

        if (before.ringLength > 0 && before.state == StopStartEngine::stopped && transportOn)
            for (int ch = 0; ch < juce::jmin (buffer.getNumChannels(), before.numEngineChannels); ++ch)
                for (int k = 0; k < buffer.getNumSamples(); ++k)
                    fuzz_support::require (std::fpclassify (buffer.getSample (ch, k)) == FP_ZERO,
                                           "a completed stop is not exact silence");
    }

    /** `numSamples` of finite stereo input, whose output must be finite from sample
        `finiteFrom` on; returns the last block's output. */
    juce::AudioBuffer<float> runFinite (Processor& p, long long& clock, long long numSamples, long long finiteFrom)
    {
        constexpr int blockSize = 64;
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (long long done = 0; done < numSamples; done += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < blockSize; ++k)
                    buffer.setSample (ch, k, input (ch, clock + k));

            processBlock (p, buffer);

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
        LockStep twin (rate, 512);
        const auto signal = [] (int ch, long long k) { return 0.9f * input (ch, k); };
        // The model evaluates the sine and the cubic in another order of operations.
        constexpr float tolerance = 1.0e-5f;
        long long budget = 40000;

        const auto run = [&] (int numSamples, int numChannels)
        {
            requireMatch (twin.block (numSamples, signal, numChannels, tolerance));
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
                    twin.set (in.ConsumeBool() ? spinbrake::parameters::stopTime : spinbrake::parameters::startTime, in.ConsumeFloatingPointInRange<float> (0.0f, 4.0f));
                    break;

                case 2: case 3: case 4:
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
                    if (in.ConsumeBool()) twin.processor.reset(); else twin.processor.releaseResources();
                    twin.model.prepare (twin.model.rate, 2);
                    break;

                case 6:
                    rate = pickRate();
                    twin.processor.prepareToPlay (rate, 512);
                    twin.model.prepare (rate, 2);
                    break;

                default:
                    run (in.ConsumeIntegralInRange<int> (0, 1100), in.ConsumeIntegralInRange<int> (0, 3));
                    break;
            }
        }

        return 0;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz_support::startFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider in (data, size);

    if (in.ConsumeBool())
        return compareWithModel (in);

    Processor p;

    auto rate = chooseRate (in);
    if (in.ConsumeBool())
    {
        const auto announced = in.ConsumeIntegralInRange<int> (-8, 4096);
        p.setRateAndBufferSizeDetails (rate, announced);
        p.prepareToPlay (rate, announced);
    }

    long long clock = 0, budget = 60000;
    juce::AudioBuffer<float> buffer (3, 4096);

    while (in.remaining_bytes() > 0 && budget > 0)
    {
        switch (in.ConsumeIntegralInRange<int> (0, 11))
        {
            case 0: case 1:
                setParameter (p, spinbrake::parameters::transport, in.ConsumeBool() ? 1.0f : 0.0f);
                break;

            case 2:
                setParameter (p, in.ConsumeBool() ? spinbrake::parameters::stopTime : spinbrake::parameters::startTime, in.ConsumeFloatingPointInRange<float> (0.0f, 5.0f));
                break;

            case 3:
            {
                // What a careless host can leave in a parameter's value.
                const char* ids[] = { spinbrake::parameters::stopTime, spinbrake::parameters::startTime, spinbrake::parameters::transport };
                p.parameters.getRawParameterValue (ids[in.ConsumeIntegralInRange<int> (0, 2)])->store (chooseValue (in));
                break;
            }

            case 4:
                p.reset();
                break;

            case 5:
                p.releaseResources();
                break;

            case 6:
                rate = chooseRate (in);
                p.prepareToPlay (rate, in.ConsumeIntegralInRange<int> (-8, 4096));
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
                        buffer.setSample (ch, k, steady ? level * input (ch, clock + k)
                                                        : (k % 7 == 0 ? chooseValue (in) : input (ch, clock + k)));

                processBlock (p, buffer);
                clock += samples;
                budget -= juce::jmax (1, samples);
                break;
            }
        }
    }

    // Not stuck: valid settings, transport off, and enough finite audio to finish any
    // ramp and rewrite the whole ring.
    setParameter (p, spinbrake::parameters::stopTime, 0.08f + (float) (clock % 390) / 100.0f);
    setParameter (p, spinbrake::parameters::startTime, 0.04f + (float) (clock % 190) / 100.0f);
    setParameter (p, spinbrake::parameters::transport, 0.0f);
    fuzz_support::requireSaneParameters (p);

    const auto snapshot = p.getEngineSnapshot();
    const auto fs = rate > 1.0 ? rate : 1.0;   // as the engine takes it; NaN gives 1
    const auto settle = snapshot.ringLength > 0 ? (long long) snapshot.ringLength + (long long) (fs * 2.5) + 128 : 128;
    const auto last = runFinite (p, clock, settle, settle - 128);

    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < last.getNumSamples(); ++k)
            fuzz_support::require (last.getSample (ch, k) == input (ch, clock - last.getNumSamples() + k),
                                   "the output does not hand back to the input");

    if (snapshot.ringLength > 0)
    {
        fuzz_support::require (p.getEngineSnapshot().state == StopStartEngine::idle, "the engine did not return to idle");

        // A new stop replays only clean audio and ends in exact zeros.
        setParameter (p, spinbrake::parameters::transport, 1.0f);
        const auto stopSeconds = p.parameters.getRawParameterValue (spinbrake::parameters::stopTime)->load();
        const auto silent = runFinite (p, clock, (long long) (stopSeconds * fs) + 130, 0);

        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < silent.getNumSamples(); ++k)
                fuzz_support::require (std::fpclassify (silent.getSample (ch, k)) == FP_ZERO, "a stop does not end in exact zeros");
    }

    return 0;
}
