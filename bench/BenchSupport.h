#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace bench
{
    /** Which baseline an engine state is judged against in the summary. */
    inline std::string baselineFor (const std::string& state)
    {
        if (state == "idle" || state == "stopped")
            return "copy";
        if (state == "starting")
            return "resample-start";
        return "resample-stop";
    }

    /** Sets the per-frame counters every audio benchmark reports. */
    inline void reportFrames (benchmark::State& state, long long framesPerIteration, double sampleRate)
    {
        const auto frames = (double) framesPerIteration * (double) state.iterations();
        state.counters["ns/frame"] = benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["x realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
    }
}
