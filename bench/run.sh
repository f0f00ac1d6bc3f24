#!/usr/bin/env bash
# Builds the Release tree with the benchmark programs (the bench workflow preset) (the engine's, the editor's) and runs
# them. Any arguments go to Google Benchmark, e.g.  bench/run.sh --benchmark_filter='engine/stopping|baseline'
# With SPINBRAKE_CLAP_SOURCE=DIR (the CLAP wrapper's source) it also measures what
# sample-exact parameter events cost in the CLAP.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/workflow.sh

ensure_packages "${SPINBRAKE_BUILD_PACKAGES[@]}" libbenchmark-dev

build=build/bench
run_workflow bench
# Five repetitions in random order, summarised by their medians: noise from other work
# on the machine then falls on the engine and its baselines alike instead of on
# whichever benchmark happened to run at the time.
options=(--benchmark_min_time=0.2 --benchmark_repetitions=5
         --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true)
"$build/bench/spinbrake-engine-bench" "${options[@]}" "$@"
"$build/bench/spinbrake-editor-bench" "${options[@]}" "$@"

if grep -q '^SPINBRAKE_HAS_CLAP:INTERNAL=ON' "$build/CMakeCache.txt"; then
    quietly "$build/clap-bench-build.log" cmake --build --preset bench --target spinbrake-clap-bench SPINbrake_CLAP
    "$build/bench/spinbrake-clap-bench" "$build/SPINbrake_artefacts/Release/CLAP/SPINbrake.clap" "${options[@]}" "$@"
fi
