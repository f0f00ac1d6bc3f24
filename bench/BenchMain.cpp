// spinbrake-engine-bench: the engine's process next to the baselines it is judged
// against, measured in one run, on the engine library alone.
//
// After Google Benchmark's own table, a summary gives every engine figure as a ratio
// to its baseline from the same run, so figures from different machines compare.

#include "BenchSupport.h"

#include <juce_core/juce_core.h>

#include <iomanip>
#include <iostream>
#include <map>

namespace
{
    /** Collects ns per stereo frame for every benchmark while printing as usual. */
    class CollectingReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (const auto& run : runs)
            {
                // With repetitions, the summary uses each benchmark's median: on a
                // shared machine single runs stray, and the median strays least.
                auto name = run.benchmark_name();
                if (run.run_type == Run::RT_Aggregate)
                {
                    if (run.aggregate_name != "median")
                        continue;
                    name = name.substr (0, name.size() - std::string ("_median").size());
                    medians = true;
                }
                else if (medians || run.repetitions > 1)
                {
                    continue;
                }

                const auto found = run.counters.find ("ns/frame");
                if (found != run.counters.end())
                    nsPerFrame[name] = found->second.value;
            }
        }

        std::map<std::string, double> nsPerFrame;
        bool medians = false;
    };

    void printSummary (const std::map<std::string, double>& figures)
    {
        // Names look like "engine/stopping/48000/256" and "baseline/copy/48000/256".
        std::cout << "\nSummary: ns per stereo frame, real-time factor, ratio to baseline\n";
        std::cout << std::left << std::setw (34) << "benchmark" << std::right << std::setw (10) << "ns/frame"
                  << std::setw (12) << "x realtime" << std::setw (10) << "ratio" << "  baseline\n";

        for (const auto& [name, ns] : figures)
        {
            if (name.rfind ("engine/", 0) != 0 && name.rfind ("reference/", 0) != 0)
                continue;

            const auto parts = juce::StringArray::fromTokens (juce::String (name), "/", {});
            if (parts.size() < 4)
                continue;

            const auto state = parts[1];
            const auto rate = parts[2].getDoubleValue();
            const auto baselineKind = bench::baselineFor (state.toStdString());
            const auto baselineName = "baseline/" + baselineKind + "/" + parts[2].toStdString() + "/" + parts[3].toStdString();
            const auto baseline = figures.find (baselineName);

            std::cout << std::left << std::setw (34) << name << std::right << std::fixed << std::setprecision (2)
                      << std::setw (10) << ns << std::setw (12) << std::setprecision (0) << 1.0e9 / (ns * rate);

            if (baseline != figures.end())
                std::cout << std::setw (10) << std::setprecision (2) << ns / baseline->second << "  " << baselineName;

            std::cout << "\n";
        }
    }
}

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printSummary (reporter.nsPerFrame);
    benchmark::Shutdown();
    return 0;
}
