#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <vector>

/*  One session of automation, shared by the host test (which plays it through the
    built plug-ins) and the reference renderer (which plays it through the processor
    compiled from the same sources): the same input, the same block lengths and the
    same parameter changes at the same block boundaries, so the two outputs must agree
    sample for sample. Values are in the parameters' own units (seconds, 0 or 1). */
namespace host_scenario
{
    constexpr double sampleRate = 48000.0;
    constexpr int maximumBlockSize = 512;
    constexpr int numChannels = 2;

    // Parameter indices, in the order the plug-in lists them.
    enum
    {
        stopTime = 0,
        startTime = 1,
        transport = 2
    };

    struct Change
    {
        int parameter;
        float value;
    };

    /** Our parameters' names, in the order the plug-in lists them. */
    inline const char* const parameterNames[] = { spinbrake::parameters::stopTimeName,
                                                  spinbrake::parameters::startTimeName,
                                                  spinbrake::parameters::transportName };

    /** Sets a parameter as a host does: the on/off switch by its normalised value (0 or
        1), a duration by its text in seconds, since each format normalises differently
        (a VST3 host gets the plug-in's skewed range, an LV2 host a linear one). */
    inline void setFromHost (juce::AudioProcessorParameter& parameter, float value)
    {
        parameter.setValueNotifyingHost (parameter.getName (100) == spinbrake::parameters::transportName
                                             ? value
                                             : parameter.getValueForText (juce::String (value)));
    }

    struct Block
    {
        int numSamples;
        std::vector<Change> changes;   // applied before the block
        enum Expect
        {
            anything,
            silence,
            input
        } expect = anything;
    };

    inline float input (int channel, long long sample)
    {
        const auto t = (double) sample / sampleRate;
        return (float) (0.5 * std::sin (6.283185307179586 * (220.0 + 110.0 * channel) * t)
                        + 0.2 * std::sin (6.283185307179586 * 3.1 * t));
    }

    inline std::vector<Block> blocks()
    {
        std::vector<Block> plan;
        const int sizes[] = { 512, 480, 1, 256, 17, 512, 333, 64 };
        int next = 0;

        const auto add = [&] (int count, std::vector<Change> changes, Block::Expect expect = Block::anything) {
            for (int i = 0; i < count; ++i)
            {
                plan.push_back ({ sizes[next++ % 8], i == 0 ? changes : std::vector<Change> {}, expect });
            }
        };

        // Idle: the input passes through untouched.
        add (12, { { stopTime, 0.1f }, { startTime, 0.05f } }, Block::input);

        // A 0.1 s stop (4800 samples), then silence.
        add (20, { { transport, 1.0f } });
        add (12, {}, Block::silence);

        // A 0.05 s restart from silence, then the input again.
        add (14, { { transport, 0.0f } });
        add (12, {}, Block::input);

        // A longer stop, reversed half way; its duration changed during the ramp.
        // clang-format off
        add (10, { { stopTime, 0.5f }, { transport, 1.0f } });
        add (4,  { { stopTime, 0.25f } });
        add (10, { { startTime, 0.12f }, { transport, 0.0f } });
        add (24, {});
        add (8,  {}, Block::input);

        // A stop interrupted by a restart interrupted by a stop, to silence again.
        add (3,  { { stopTime, 0.08f }, { transport, 1.0f } });
        add (3,  { { transport, 0.0f } });
        add (30, { { transport, 1.0f } });
        add (6,  {}, Block::silence);
        add (30, { { startTime, 0.04f }, { transport, 0.0f } });
        add (8,  {}, Block::input);
        // clang-format on
        return plan;
    }

    /** Plays the scenario through a processor (the plug-in as a host loads it, or the
        processor built from the same sources), with `parameters` ours in the order
        above. Returns the output, interleaved. */
    inline std::vector<float> play (juce::AudioProcessor& processor, const std::vector<juce::AudioProcessorParameter*>& parameters)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
        processor.prepareToPlay (sampleRate, maximumBlockSize);

        std::vector<float> out;
        juce::AudioBuffer<float> buffer (numChannels, maximumBlockSize);
        juce::MidiBuffer midi;
        long long clock = 0;

        for (const auto& block : blocks())
        {
            for (const auto& change : block.changes)
                setFromHost (*parameters[(size_t) change.parameter], change.value);

            buffer.setSize (numChannels, block.numSamples, false, false, true);
            for (int ch = 0; ch < numChannels; ++ch)
                for (int k = 0; k < block.numSamples; ++k)
                    buffer.setSample (ch, k, input (ch, clock + k));

            processor.processBlock (buffer, midi);

            for (int k = 0; k < block.numSamples; ++k)
                for (int ch = 0; ch < numChannels; ++ch)
                    out.push_back (buffer.getSample (ch, k));

            clock += block.numSamples;
        }

        processor.releaseResources();
        return out;
    }

    //==============================================================================
    /*  The timed scenario: parameter changes on exact samples, wherever they fall in a
        host's blocks. For a host block size B it puts Start / Stop changes on the first
        sample of a block, in the middle of one, on the last sample of one and on two
        neighbouring samples, and changes Stop Speed half way through the block in which
        a stop began, while that stop runs. */
    struct TimedChange
    {
        long long sample;
        int parameter;
        float value;
    };

    struct TimedScenario
    {
        std::vector<TimedChange> changes;   // in order of their samples
        long long length;                   // a whole number of host blocks
    };

    inline TimedScenario timedScenario (int hostBlockSize)
    {
        const long long B = hostBlockSize;
        const auto stopLength = (long long) (0.08 * sampleRate), startLength = (long long) (0.04 * sampleRate);
        const auto blockAfter = [B] (long long sample) { return (sample / B + 1) * B; };

        TimedScenario s;
        s.changes.push_back ({ 0, stopTime, 0.08f });
        s.changes.push_back ({ 0, startTime, 0.04f });

        const auto firstSample = 3 * B;
        s.changes.push_back ({ firstSample, transport, 1.0f });

        const auto middle = blockAfter (firstSample + stopLength) + B / 2;
        s.changes.push_back ({ middle, transport, 0.0f });

        const auto lastSample = blockAfter (middle + startLength) + B - 1;
        s.changes.push_back ({ lastSample, transport, 1.0f });

        // A restart, reversed and reversed again on two neighbouring samples.
        const auto restart = blockAfter (lastSample + stopLength) + 3;
        s.changes.push_back ({ restart, transport, 0.0f });
        s.changes.push_back ({ restart + startLength / 2, transport, 1.0f });
        s.changes.push_back ({ restart + startLength / 2 + 1, transport, 0.0f });

        // A stop whose speed changes while it runs, in the block it began in.
        const auto stop = blockAfter (restart + startLength / 2 + 1 + startLength) + 1;
        s.changes.push_back ({ stop, transport, 1.0f });
        s.changes.push_back ({ stop + B / 2, stopTime, 0.5f });

        s.length = blockAfter (stop + (long long) (0.6 * sampleRate));
        return s;
    }

    /** Plays the timed scenario through a processor as the model of sample-exact
        automation does: each change is applied before the sample it lands on, the
        blocks cut there (and at most maximumBlockSize long). Returns the output,
        interleaved. */
    inline std::vector<float> playSampleExact (juce::AudioProcessor& processor,
                                               const std::vector<juce::AudioProcessorParameter*>& parameters,
                                               int hostBlockSize)
    {
        const auto scenario = timedScenario (hostBlockSize);
        processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
        processor.prepareToPlay (sampleRate, maximumBlockSize);

        std::vector<float> out;
        juce::AudioBuffer<float> buffer (numChannels, maximumBlockSize);
        juce::MidiBuffer midi;
        auto next = scenario.changes.begin();

        for (long long clock = 0; clock < scenario.length;)
        {
            for (; next != scenario.changes.end() && next->sample == clock; ++next)
                setFromHost (*parameters[(size_t) next->parameter], next->value);

            auto end = std::min (clock + maximumBlockSize, scenario.length);
            if (next != scenario.changes.end())
                end = std::min (end, next->sample);

            const auto n = (int) (end - clock);
            buffer.setSize (numChannels, n, false, false, true);
            for (int ch = 0; ch < numChannels; ++ch)
                for (int k = 0; k < n; ++k)
                    buffer.setSample (ch, k, input (ch, clock + k));

            processor.processBlock (buffer, midi);

            for (int k = 0; k < n; ++k)
                for (int ch = 0; ch < numChannels; ++ch)
                    out.push_back (buffer.getSample (ch, k));

            clock = end;
        }

        processor.releaseResources();
        return out;
    }
}
