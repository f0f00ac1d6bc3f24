#!/usr/bin/env bash
# Builds the test suite (and, so that it keeps compiling, the benchmark program, which
# the tests do not run) and runs the tests with CTest. Exits non-zero on any failure.
#
# With Debian's JUCE by default; SPINBRAKE_JUCE_SOURCE=DIR ./test.sh builds and tests
# against that JUCE source tree instead, in a build folder of its own.
# SPINBRAKE_CLAP_SOURCE=DIR also builds and tests the CLAP, with the CLAP wrapper's
# source in DIR (see the README).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/workflow.sh

ensure_packages "${SPINBRAKE_BUILD_PACKAGES[@]}" "${SPINBRAKE_TEST_PACKAGES[@]}"
ensure_optional_packages "${SPINBRAKE_OPTIONAL_TEST_PACKAGES[@]}"

preset=test
[ -n "${SPINBRAKE_JUCE_SOURCE:-}" ] && preset=test-juce-source

if ! run_workflow "$preset"; then
    say "Tests failed or did not build (full log: build/$preset/workflow.log)"
    exit 1
fi
[ "$(cache_value "$preset" SPINBRAKE_HAS_CLAP)" = ON ] || grep -h '^-- CLAP skipped' "build/$preset/workflow.log" || true
echo "JUCE $(cache_value "$preset" SPINBRAKE_JUCE_VERSION) (build/$preset):"
grep -E "tests passed|Total Test time" "build/$preset/workflow.log"
# Tests that skip themselves where a host or tool is not installed, named, so that a
# run says what it did not check.
sed -n '/The following tests did not run/,/^$/p' "build/$preset/workflow.log"
