/*
 * Times the stop/start engine in five transport scenarios and its per-sample reference model in
 * two. It also times two kinds of baseline: a plain copy into two rings, and the framework's
 * Catmull-Rom resampler running at the ramps' mean speeds. Every benchmark runs at three sample
 * rates and three block sizes and reports ns per frame through bench::reportFrames. Names follow
 * kind/state/rate/block, so the summary can pair each engine figure with the baseline that
 * baselineFor picks. Each scenario is brought to its state before timing, and its timed loop
 * re-arms the ramp whenever it ends.
 */
#include "BenchSupport.h"
#include "Parameters.h"
#include "ReferenceEngine.h"
#include "StopStartEngine.h"

#include <cstring>
#include <random>
#include <vector>

namespace
{
    namespace params = spinbrake::parameters;

    // There are 3 rates × 3 block sizes = 9 combinations, each registering 10 benchmarks, for 90
    // in all.
    constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };
    constexpr int blockSizes[] = { 32, 256, 1024 };

    // Mean read speed over a whole ramp: the integral of q^2 for a stop, of the
    // smoothstep for a start. The resampling baselines read at these speeds.
    constexpr double meanStopSpeed = 1.0 / 3.0;
    constexpr double meanStartSpeed = 0.5;

    // Uniform noise in [-0.5, 0.5). A fixed seed makes every run see the same input.
    std::vector<float> noise (size_t length, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        std::vector<float> v (length);
        for (auto& x : v)
            x = dist (random);
        return v;
    }

    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            // Seeds ch + 1 give channels 0 and 1 different noise. These are seeds 1 and 2, the
            // same as the resampler's sources.
            const auto source = noise ((size_t) buffer.getNumSamples(), (unsigned) ch + 1);
            buffer.copyFrom (ch, 0, source.data(), buffer.getNumSamples());
        }
    }

    //==============================================================================
    // The least any engine must do per block: copy it into two eight-second rings.
    void copyBaseline (benchmark::State& state, double rate, int blockSize)
    {
        // The ring holds eight seconds of samples: 352800 at 44100 Hz, 768000 at 96000 Hz.
        const auto ringLength = (int) std::ceil (rate * 8.0);
        std::vector<float> rings[2] = { std::vector<float> ((size_t) ringLength), std::vector<float> ((size_t) ringLength) };
        juce::AudioBuffer<float> buffer (2, blockSize);
        fill (buffer);
        int writeIndex = 0;

        for (auto _ : state)
        {
            // first is the part of the block that fits before the ring's end, and the rest wraps
            // to the start. For a ring of 352800 and blocks of 1024, writing at 352256 puts 544
            // samples at the end and 480 at the start. When the whole block fits, the second copy
            // moves zero bytes.
            const auto first = std::min (blockSize, ringLength - writeIndex);
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto* in = buffer.getReadPointer (ch);
                std::memcpy (rings[ch].data() + writeIndex, in, (size_t) first * sizeof (float));
                std::memcpy (rings[ch].data(), in + first, (size_t) (blockSize - first) * sizeof (float));
            }
            // This stays in [0, ringLength) because a block is never longer than the ring. After
            // 352256 it continues at 480.
            writeIndex = (writeIndex + blockSize) % ringLength;
            // These calls keep the compiler from discarding the ring stores, which are never read.
            benchmark::DoNotOptimize (rings[0].data());
            benchmark::DoNotOptimize (rings[1].data());
            benchmark::ClobberMemory();
        }

        bench::reportFrames (state, blockSize, rate);
    }

    // The framework's stock Catmull-Rom resampler, one per channel, reading a stereo
    // block at the ramp's mean speed.
    void resampleBaseline (benchmark::State& state, double rate, int blockSize, double speed)
    {
        // Four seconds of source per channel.
        const auto sourceLength = (size_t) (rate * 4.0);
        const std::vector<float> source[2] = { noise (sourceLength, 1), noise (sourceLength, 2) };
        juce::CatmullRomInterpolator interpolators[2];
        std::vector<float> out ((size_t) blockSize);
        size_t position = 0;

        for (auto _ : state)
        {
            // Rewinds before a block's read could run past the source. blockSize × speed is what
            // the block consumes, about 85 samples for 256 at one third, and 8 is a margin.
            if (position + (size_t) (blockSize * speed) + 8 >= sourceLength)
                position = 0;

            int used = 0;
            for (int ch = 0; ch < 2; ++ch)
            {
                // process returns the number of input samples consumed. Both channels read at the
                // same speed, so the last channel's count advances the shared position.
                used = interpolators[ch].process (speed, source[ch].data() + position, out.data(), blockSize);
                benchmark::DoNotOptimize (out.data());
            }
            position += (size_t) used;
            benchmark::ClobberMemory();
        }

        bench::reportFrames (state, blockSize, rate);
    }

    //==============================================================================
    enum class Scenario
    {
        // The scenario's name becomes the state in the benchmark name. baselineFor pairs idle and
        // stopped with the copy baseline, starting with resample-start, and stopping and toggling
        // with resample-stop.
        idle,
        stopping,
        stopped,
        starting,
        toggling
    };

    const char* nameOf (Scenario s)
    {
        switch (s)
        {
            case Scenario::idle:     return "idle";
            case Scenario::stopping: return "stopping";
            case Scenario::stopped:  return "stopped";
            case Scenario::starting: return "starting";
            case Scenario::toggling: return "toggling";
        }
        // Reached only by a value outside the five enumerators.
        return "";
    }

    void engine (benchmark::State& state, Scenario scenario, double rate, int blockSize)
    {
        using Engine = spinbrake::StopStartEngine;
        Engine e;
        e.prepare (rate, 2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        fill (buffer);

        // As the processor runs it: denormals flushed to zero.
        const juce::ScopedNoDenormals noDenormals;

        // Long ramps, so that re-arming them is rare.
        Engine::BlockSettings settings { scenario == Scenario::stopped ? 0.08f : 4.0f, 2.0f, false };

        // Runs one block with the transport set as given; the setting stays in force for later
        // blocks.
        const auto processWith = [&] (bool transportOn) {
            settings.transportOn = transportOn;
            e.process (buffer, settings);
        };

        // Processes blocks, untimed here, until the engine reports the wanted state.
        const auto runUntil = [&] (Engine::State wanted) {
            while (e.getSnapshot().state != wanted)
                e.process (buffer, settings);
        };

        // About one second of untimed history, with the transport off: 48000 / 256 gives 187
        // blocks, or 47872 frames.
        for (int i = 0; i < (int) (rate / blockSize); ++i)   // a second of history
            e.process (buffer, settings);

        // Stopped and starting first run a stop to its end. Stopped does this with the 0.08 s stop
        // time, and starting with the full 4 s.
        if (scenario == Scenario::stopped || scenario == Scenario::starting)
        {
            settings.transportOn = true;
            runUntil (Engine::stopped);
        }
        // With the transport off after the stop, the timed blocks run the start ramp.
        if (scenario == Scenario::starting)
            settings.transportOn = false;
        if (scenario == Scenario::stopping)
            settings.transportOn = true;

        long long block = 0;
        for (auto _ : state)
        {
            e.process (buffer, settings);
            ++block;

            const auto current = e.getSnapshot().state;
            // When the stop ramp ends, one block runs with the transport off and the next timed
            // block has it on again. That extra block is timed but not counted in the frames
            // reportFrames divides by.
            if (scenario == Scenario::stopping && current == Engine::stopped)
            {
                processWith (false);
                settings.transportOn = true;
            }
            else if (scenario == Scenario::starting && current == Engine::idle)
            {
                processWith (true);
                settings.transportOn = false;
            }
            else if (scenario == Scenario::toggling && block % 8 == 0)
            {
                // Every 8 blocks, the settings switch to the default times and the transport
                // flips: on at block 8, off at 16, on at 24.
                settings = { params::stopTimeRange.defaultValue, params::startTimeRange.defaultValue, (block / 8) % 2 == 1 };
            }
        }

        // The frame count comes from state.iterations(), the number of timed loop passes.
        bench::reportFrames (state, blockSize, rate);
    }

    // The plain per-sample model of the same engine, for comparison.
    void reference (benchmark::State& state, bool stopping, double rate, int blockSize)
    {
        ReferenceEngine model;
        model.prepare (rate, 2);
        juce::AudioBuffer<float> buffer (2, blockSize);
        fill (buffer);
        auto* const* channels = buffer.getArrayOfWritePointers();

        // One second of history with the transport off, then, for a start run, stop blocks at 0.08
        // s until the model is stopped.
        for (int i = 0; i < (int) (rate / blockSize); ++i)
            model.process (channels, 2, blockSize, 4.0f, 2.0f, false);
        if (! stopping)
            while (model.state != ReferenceEngine::stopped)
                model.process (channels, 2, blockSize, 0.08f, 2.0f, true);

        // A stopping run holds the transport on, and a starting run holds it off.
        bool on = stopping;
        for (auto _ : state)
        {
            model.process (channels, 2, blockSize, 4.0f, 2.0f, on);
            // When the ramp completes, two extra blocks flip the transport away and back, which
            // restarts the ramp. Like the engine's re-arm blocks, these are not counted in the
            // frames.
            if (model.state == (stopping ? ReferenceEngine::stopped : ReferenceEngine::idle))
            {
                model.process (channels, 2, blockSize, 4.0f, 2.0f, ! on);
                model.process (channels, 2, blockSize, 4.0f, 2.0f, on);
            }
        }

        bench::reportFrames (state, blockSize, rate);
    }

    const bool registered = [] {
        for (auto rate : rates)
            for (auto blockSize : blockSizes)
            {
                // (int) rate drops the fraction, so 48000.0 becomes "/48000/256". The summary
                // rebuilds baseline names from these same parts.
                const auto suffix = "/" + std::to_string ((int) rate) + "/" + std::to_string (blockSize);
                benchmark::RegisterBenchmark (("baseline/copy" + suffix).c_str(), copyBaseline, rate, blockSize);
                benchmark::RegisterBenchmark (("baseline/resample-stop" + suffix).c_str(), resampleBaseline, rate, blockSize, meanStopSpeed);
                benchmark::RegisterBenchmark (("baseline/resample-start" + suffix).c_str(), resampleBaseline, rate, blockSize, meanStartSpeed);

                for (auto scenario : { Scenario::idle, Scenario::stopping, Scenario::stopped, Scenario::starting, Scenario::toggling })
                    benchmark::RegisterBenchmark ((std::string ("engine/") + nameOf (scenario) + suffix).c_str(), engine, scenario, rate, blockSize);

                benchmark::RegisterBenchmark (("reference/stopping" + suffix).c_str(), reference, true, rate, blockSize);
                benchmark::RegisterBenchmark (("reference/starting" + suffix).c_str(), reference, false, rate, blockSize);
            }
        return true;
    }();
}
