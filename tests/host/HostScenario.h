#pragma once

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
    enum { stopTime = 0, startTime = 1, transport = 2 };

    struct Change { int parameter; float value; };

    /** The on/off parameter is set by its normalised value (0 or 1); the durations by
        their text, in seconds. */
    template <typename Text>
    bool isSwitch (const Text& parameterName) { return parameterName == "Start / Stop"; }

    struct Block
    {
        int numSamples;
        std::vector<Change> changes;   // applied before the block
        enum Expect { anything, silence, input } expect = anything;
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

        const auto add = [&] (int count, std::vector<Change> changes, Block::Expect expect = Block::anything)
        {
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
        return plan;
    }
}
