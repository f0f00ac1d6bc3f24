#!/usr/bin/env bash
# The reliability checks beyond ./test.sh, in one command:
#
#   tools/sanitize.sh
#
# 1. build/asan: under AddressSanitizer + UndefinedBehaviorSanitizer, the programs
#    that test what takes hostile or arbitrary input and what a host drives from several
#    threads: the engine, the saved-state guard, the processor, its threads, and the
#    offline renderer with its file handling (the asan workflow preset names them);
# 2. build/tsan: under ThreadSanitizer, the threading tests, which change parameters and
#    saved state while another thread processes audio;
# 3. tools/fuzz.sh: each libFuzzer target for FUZZ_SECONDS (default 60) seconds.
#
# Each build compiles the framework code these programs link with instrumentation
# (minutes on two cores the first time; ccache makes later runs quick). The rest of the
# suite (editor, windows, the plug-in formats in a host) is the framework's drawing and
# hosting around the same processor, and runs uninstrumented in ./test.sh. Exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/workflow.sh

ensure_packages "${SPINBRAKE_BUILD_PACKAGES[@]}" "${SPINBRAKE_TEST_PACKAGES[@]}"
ensure_optional_packages "${SPINBRAKE_OPTIONAL_TEST_PACKAGES[@]}"
hold_build_lock

# Stop at the first report, with a stack trace; LeakSanitizer checks every test
# program's exit.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

sanitized_suite() {
    local kind=$1 log=build/$1/workflow.log
    local started=$SECONDS
    if run_workflow "$kind"; then
        echo "$kind: $(grep -E 'tests passed' "$log") ($((SECONDS - started)) s with the build)"
    else
        sed -n '/The following tests FAILED/,$p' "$log" | head -n 60
        grep -n -m 2 -A 80 -E 'ERROR: (Address|Leak|Thread)Sanitizer|WARNING: ThreadSanitizer|runtime error:' "$log" | head -n 200 || true
        say "$kind: failed (full log: $log)"
        return 1
    fi
}

passed=0 failed=0
count() { if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi; }

count sanitized_suite asan
count sanitized_suite tsan
started=$SECONDS
count tools/fuzz.sh
echo "fuzzing: $((SECONDS - started)) s with the build"

echo "sanitize: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
