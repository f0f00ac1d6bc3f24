#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang (the LLVM release pinned in
# cmake/pins.env) in build/fuzz, the fuzz workflow preset, and runs each one
# for a bounded time, starting from its committed seed corpus:
#
#   tools/fuzz.sh                 # 60 s per target
#   FUZZ_SECONDS=600 tools/fuzz.sh
#
# Exits non-zero if a target crashes, reads out of bounds or breaks an invariant; the
# input that did it is kept as build/fuzz/findings/<target>-crash-*. Inputs that
# reached new code are collected in build/fuzz/corpus/<target> (not committed).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/workflow.sh

ensure_packages "${SPINBRAKE_BUILD_PACKAGES[@]}" "${SPINBRAKE_FUZZ_PACKAGES[@]}"

seconds=${FUZZ_SECONDS:-60}
build=build/fuzz

run_workflow fuzz

# Leaks are checked too; the framework's singletons live until exit by design and
# are reachable then, so they are not reported.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

mkdir -p "$build/findings"
failed=0

for target in state engine; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    extra=()
    [ -f "tests/fuzz/$target.dict" ] && extra+=("-dict=tests/fuzz/$target.dict")

    log="$build/$target.log"
    say "Fuzzing $target for ${seconds} s ..."
    if "$build/tests/fuzz/spinbrake-fuzz-$target" \
            -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$build/findings/$target-" "${extra[@]}" \
            "$corpus" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
        echo "fuzz $target: ${runs:-?} executions in ${seconds} s, ${cov:-cov: ?}, nothing found"
    else
        tail -n 60 "$log" >&2
        say "fuzz $target FAILED (log: $log, input: $build/findings/$target-*)"
        failed=1
    fi
done

exit "$failed"
