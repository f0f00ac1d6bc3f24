#!/usr/bin/env bash
# Builds the test suite (and, so that it keeps compiling, the benchmark program, which
# the tests do not run) and runs the tests with CTest. Exits non-zero on any failure.
#
# With Debian's JUCE by default; SPINBRAKE_JUCE_SOURCE=DIR ./test.sh builds and tests
# against that JUCE source tree instead, in a build folder of its own.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/deps.sh

ensure_packages "${SPINBRAKE_BUILD_PACKAGES[@]}" "${SPINBRAKE_TEST_PACKAGES[@]}"
ensure_optional_packages "${SPINBRAKE_OPTIONAL_TEST_PACKAGES[@]}"

preset=test
if [ -n "${SPINBRAKE_JUCE_SOURCE:-}" ]; then
    SPINBRAKE_JUCE_SOURCE=$(cd "$SPINBRAKE_JUCE_SOURCE" && pwd)
    export SPINBRAKE_JUCE_SOURCE
    preset=test-juce-source
fi

build=build/$preset
quietly "$build/configure.log" cmake --preset "$preset"
quietly "$build/build.log" cmake --build "$build" --parallel "$(nproc)"

juce_version=$(sed -n 's/^SPINBRAKE_JUCE_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
log="$build/ctest.log"
if ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" >"$log" 2>&1; then
    echo "JUCE $juce_version ($build):"
    grep -E "tests passed|Total Test time" "$log"
else
    sed -n '/The following tests FAILED/,$p;/\*\*\*Failed\|Exception\|Timeout/p' "$log" | head -n 200
    grep -E "tests passed|tests failed" "$log" || true
    say "Tests failed with JUCE $juce_version (full log: $log)"
    exit 1
fi
