#pragma once

#include "ParameterLayout.h"
#include "PluginProcessor.h"

#include <functional>
#include <set>
#include <string>

/*  Drives a processor through every engine state and every transition between them,
    with the parameters changed between blocks the way automation would, so that a
    real-time check (allocation hooks, RealtimeSanitizer) sees processBlock in each
    situation. `process` is called for every block and wraps processBlock in whatever
    the check needs; it returns false to stop the run early.

    The run is described in samples, not blocks, so that it means the same at every
    block size: a block of 8192 samples can complete a short stop by itself, while
    the long ramps still leave stops and starts half done at block boundaries. */
namespace transition_script
{
    using Processor = SPINbrakeAudioProcessor;
    namespace params = spinbrake::parameters;
    using Process = std::function<bool (juce::AudioBuffer<float>&, const char* situation)>;

    inline void set (Processor& p, const char* id, float value)
    {
        spinbrake::parameters::setValue (p.parameters, id, value);
    }

    struct Result
    {
        std::set<spinbrake::StopStartEngine::State> statesSeen;
        long long samplesProcessed = 0;
        bool completed = false;
    };

    /** Runs the script. The buffer is allocated here, before any block, at the size of
        the largest block; its channel count is whatever the caller asks for. */
    inline Result run (Processor& p, double sampleRate, int announcedBlockSize, int blockSize,
                       int bufferChannels, const Process& process)
    {
        Result result;
        juce::AudioBuffer<float> buffer (bufferChannels, blockSize);
        long long clock = 0;

        const auto fill = [&] {
            for (int ch = 0; ch < bufferChannels; ++ch)
                for (int k = 0; k < blockSize; ++k)
                    buffer.setSample (ch, k, (float) ((clock + k) % 97) / 97.0f - 0.5f);
        };

        const auto runFor = [&] (double seconds, const char* situation, const std::function<void (int)>& betweenBlocks = {}) {
            const auto samples = (long long) (seconds * sampleRate) + 1;

            for (long long done = 0, block = 0; done < samples; done += blockSize, ++block)
            {
                if (betweenBlocks)
                    betweenBlocks ((int) block);

                fill();
                if (! process (buffer, situation))
                    return false;

                clock += blockSize;
                result.statesSeen.insert (p.getEngineSnapshot().state);
            }

            result.samplesProcessed += samples;
            return true;
        };

        // Durations in seconds: short ramps complete, long ones are reversed half way.
        constexpr float shortStop = 0.08f, shortStart = 0.04f, longStop = 4.0f, longStart = 2.0f;

        // Not yet prepared: every block passes through, whatever the transport says.
        set (p, params::transport, 1.0f);
        if (! runFor (0.01, "unprepared")) return result;
        set (p, params::transport, 0.0f);

        p.setRateAndBufferSizeDetails (sampleRate, announcedBlockSize);
        p.prepareToPlay (sampleRate, announcedBlockSize);

        const auto sweepTimes = [&] (int block) {
            // Automation: both durations move every block.
            set (p, params::stopTime, block % 2 == 0 ? shortStop : shortStop + 0.01f * (float) (block % 7));
            set (p, params::startTime, block % 2 == 0 ? shortStart : shortStart + 0.01f * (float) (block % 5));
        };

        set (p, params::stopTime, shortStop);
        set (p, params::startTime, shortStart);

        if (! runFor (0.05, "idle")) return result;

        set (p, params::transport, 1.0f);
        if (! runFor (shortStop * 2.0, "idle to stopping to stopped", sweepTimes)) return result;
        if (! runFor (0.05, "stopped")) return result;

        set (p, params::transport, 0.0f);
        if (! runFor (shortStart * 2.0, "stopped to starting to idle", sweepTimes)) return result;

        // Long ramps, reversed half way: stopping to starting, starting to stopping.
        set (p, params::stopTime, longStop);
        set (p, params::startTime, longStart);
        set (p, params::transport, 1.0f);
        if (! runFor (1.5, "long stop")) return result;
        set (p, params::transport, 0.0f);
        if (! runFor (0.7, "stopping reversed to starting")) return result;
        set (p, params::transport, 1.0f);
        if (! runFor (0.7, "starting reversed to stopping")) return result;

        // Durations shortened in the middle of a ramp.
        set (p, params::stopTime, shortStop);
        if (! runFor (shortStop * 2.0, "long stop shortened")) return result;
        set (p, params::transport, 0.0f);
        if (! runFor (0.3, "long start")) return result;
        set (p, params::startTime, shortStart);
        if (! runFor (shortStart * 2.0, "long start shortened")) return result;

        // Transport flipped at every block boundary.
        if (! runFor (0.05, "transport toggled every block", [&] (int block) { set (p, params::transport, block % 2 == 0 ? 1.0f : 0.0f); }))
            return result;

        // The host's reset and release while stopped, then processing again.
        set (p, params::transport, 1.0f);
        if (! runFor (shortStop * 2.0, "stopped before reset")) return result;
        p.reset();
        if (! runFor (0.05, "after reset, transport on")) return result;
        p.releaseResources();
        set (p, params::transport, 0.0f);
        if (! runFor (shortStart * 2.0, "after release")) return result;

        // Values a host should never send but can: out of range and not a number.
        p.parameters.getRawParameterValue (params::stopTime)->store (std::numeric_limits<float>::quiet_NaN());
        p.parameters.getRawParameterValue (params::startTime)->store (-1.0e30f);
        set (p, params::transport, 1.0f);
        if (! runFor (0.2, "nonsense durations, stopping")) return result;
        set (p, params::transport, 0.0f);
        if (! runFor (0.2, "nonsense durations, starting")) return result;

        result.completed = true;
        return result;
    }

    inline std::string describe (const std::set<spinbrake::StopStartEngine::State>& states)
    {
        static const char* names[] = { "idle", "stopping", "stopped", "starting" };
        std::string text;
        for (auto s : states)
            text += std::string (text.empty() ? "" : ", ") + names[(int) s];
        return text;
    }
}
