// spinbrake-clap-bench: what sample-exact parameter events cost in the CLAP. The
// wrapper splits a block at every parameter event and hands each piece to the
// processor; these runs measure a block with no event, with one, with an event every
// 32 samples and with one on every sample, in one run, and report each as a ratio to
// the block without events.
//
//   spinbrake-clap-bench PATH/SPINbrake.clap [Google Benchmark options]

#include "BenchSupport.h"
#include "../tests/host/ClapHost.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    std::string clapPath;

    /** Stop Speed changes every `spacing` samples (0: none), alternating between two
        values so that each is a real change; the transport as `stopping` says. */
    void processBlocks (benchmark::State& state, int spacing, bool stopping)
    {
        std::string error;
        auto clap = clap_test_host::Instance::load (clapPath, error);
        if (clap == nullptr)
        {
            state.SkipWithError (error.c_str());
            return;
        }

        const auto stopTime = clap->parameterNamed ("Stop Speed").id;
        const auto transport = clap->parameterNamed ("Start / Stop").id;
        clap->activate (sampleRate, blockSize);

        // A second of input, made before timing, copied into each block.
        std::vector<float> source ((size_t) sampleRate), left (blockSize), right (blockSize);
        for (size_t k = 0; k < source.size(); ++k)
            source[k] = (float) std::sin (0.01 * (double) k);

        std::vector<clap_test_host::ValueEvent> events;
        events.reserve (blockSize);
        long long block = 0;

        for (auto _ : state)
        {
            events.clear();
            // Start / Stop on once, and back off at the end of every second (so the
            // stop keeps running from the recorded audio), or left off.
            if (stopping && block % 94 == 0)
                events.push_back ({ 0, transport, 1.0 });
            if (spacing > 0)
                for (int k = stopping && block % 94 == 0 ? spacing : 0; k < blockSize; k += spacing)
                    events.push_back ({ (std::uint32_t) k, stopTime, (k / spacing + block) % 2 == 0 ? 3.9 : 4.0 });
            if (stopping && block % 94 == 93)
                events.push_back ({ blockSize - 1, transport, 0.0 });

            const auto offset = (size_t) (block % 90) * blockSize;
            std::copy (source.begin() + (long) offset, source.begin() + (long) offset + blockSize, left.begin());
            std::copy (source.begin() + (long) offset, source.begin() + (long) offset + blockSize, right.begin());

            clap->process (left, right, events);
            benchmark::DoNotOptimize (left.data());
            ++block;
        }

        clap->deactivate();
        bench::reportFrames (state, blockSize, sampleRate);
    }

    void registerAll()
    {
        for (const auto stopping : { false, true })
            for (const auto spacing : { 0, blockSize, 32, 1 })
            {
                const auto name = std::string ("clap/") + (stopping ? "stopping" : "idle") + "/events-every/" + std::to_string (spacing);
                benchmark::RegisterBenchmark (name.c_str(), [=] (benchmark::State& s) { processBlocks (s, spacing, stopping); })
                    ->Unit (benchmark::kMicrosecond);
            }
    }

    /** Collects ns per stereo frame for every run while printing as usual. */
    class CollectingReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (const auto& run : runs)
            {
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                    continue;
                if (run.run_type != Run::RT_Aggregate && run.repetitions > 1)
                    continue;
                auto name = run.benchmark_name();
                if (run.run_type == Run::RT_Aggregate)
                    name = name.substr (0, name.size() - std::string ("_median").size());
                if (const auto found = run.counters.find ("ns/frame"); found != run.counters.end())
                    nsPerFrame[name] = found->second.value;
            }
        }

        std::map<std::string, double> nsPerFrame;
    };
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (argc != 2)
    {
        std::cerr << "usage: spinbrake-clap-bench PATH/SPINbrake.clap [Google Benchmark options]\n";
        return 2;
    }

    clapPath = argv[1];
    registerAll();

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::cout << "\nSummary: ns per stereo frame, ratio to the same block without events\n";
    for (const auto& [name, ns] : reporter.nsPerFrame)
    {
        const auto baseline = reporter.nsPerFrame.find (name.substr (0, name.rfind ('/')) + "/0");
        std::cout << std::left << std::setw (36) << name << std::right << std::fixed << std::setprecision (2)
                  << std::setw (10) << ns;
        if (baseline != reporter.nsPerFrame.end())
            std::cout << std::setw (10) << ns / baseline->second;
        std::cout << "\n";
    }

    benchmark::Shutdown();
    return 0;
}
