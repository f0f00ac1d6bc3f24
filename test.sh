#!/usr/bin/env bash
# Builds the test suite (and, so that it keeps compiling, the benchmark program, which
# the tests do not run) and runs the tests with CTest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/deps.sh

ensure_packages "${SPINBRAKE_BUILD_PACKAGES[@]}" "${SPINBRAKE_TEST_PACKAGES[@]}"
ensure_optional_packages "${SPINBRAKE_OPTIONAL_TEST_PACKAGES[@]}"

build=build/test
quietly "$build/configure.log" cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSPINBRAKE_BUILD_TESTS=ON \
    -DSPINBRAKE_BUILD_BENCHMARKS=ON \
    -DSPINBRAKE_LOG_ASSERTIONS=ON \
    -DSPINBRAKE_WARNINGS_AS_ERRORS=ON
quietly "$build/build.log" cmake --build "$build" --parallel "$(nproc)"

log="$build/ctest.log"
if ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" >"$log" 2>&1; then
    grep -E "tests passed|Total Test time" "$log"
else
    sed -n '/The following tests FAILED/,$p;/\*\*\*Failed\|Exception\|Timeout/p' "$log" | head -n 200
    grep -E "tests passed|tests failed" "$log" || true
    say "Tests failed (full log: $log)"
    exit 1
fi
