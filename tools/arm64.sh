#!/usr/bin/env bash
# The engine on 64-bit ARM: cross-builds the engine library and its tests with Debian's
# cross compiler in build/arm64 (the `arm64` preset) and runs them under user-mode
# QEMU. There the compiler would fuse multiply-adds unless told not to, so the run
# shows that the engine still matches the plain model exactly, and a negative control
# (the same lock-step test with contraction forced on) shows that it would not.
#
#   SPINBRAKE_JUCE_SOURCE=/path/to/JUCE-8.0.12 tools/arm64.sh
#
# It needs a JUCE source tree: Debian's JUCE uses the system's zlib, which the cross
# toolchain does not have, while the framework's own tree compiles its zlib in. The
# packages it needs (tools/deps.sh) are installed when missing. Exits non-zero on any
# failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/workflow.sh

if [ -z "${SPINBRAKE_JUCE_SOURCE:-}" ]; then
    say "Give a JUCE source tree: SPINBRAKE_JUCE_SOURCE=/path/to/JUCE $0"
    say "(Debian's JUCE cannot be cross-built: it uses the system's zlib.)"
    exit 2
fi

ensure_packages "${SPINBRAKE_ARM64_PACKAGES[@]}"

log=build/arm64/workflow.log
started=$SECONDS
if ! run_workflow arm64; then
    sed -n '/The following tests FAILED/,$p;/\*\*\*Failed\|Exception\|Timeout/p' "$log" | head -n 100
    say "arm64: failed (full log: $log)"
    exit 1
fi
echo "arm64 (QEMU): $(grep -E 'tests passed' "$log") ($((SECONDS - started)) s with the build)"
grep -E 'Test +#[0-9]+: EngineContractionControl' "$log" | sed 's/^.*Test *#[0-9]*: /  negative control: /'
