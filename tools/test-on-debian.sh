#!/usr/bin/env bash
# The README's test command on another Debian release, in a clean system of that
# release (tools/clean-system.sh): the checkout's last commit is cloned into it and
# ./test.sh runs there, with that release's compiler, CMake, JUCE and CLI11. CI runs it
# for Debian 13 (trixie: JUCE 8.0.6, GCC 14, CLI11 2.4.1).
#
#   tools/test-on-debian.sh trixie
#
# The system is kept with the packages ./test.sh installs already in it, and each
# release's compiler cache in ~/.cache/spinbrake/ccache-SUITE, so that a run after the
# first builds only what changed. SPINBRAKE_CLAP_SOURCE=DIR tests the CLAP there too.
# Needs root (chroot, mounts).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/workflow.sh
source tools/clean-system.sh

suite=${1:-}
[ -n "$suite" ] || { say "Which Debian release? e.g. tools/test-on-debian.sh trixie"; exit 2; }
[ "$(id -u)" -eq 0 ] || { say "tools/test-on-debian.sh needs root (it makes a chroot)"; exit 1; }
ensure_packages mmdebstrap git
export_source_folders
hold_build_lock

started=$SECONDS
# With that release's Ardour too, so that the host tests check the README's row for
# its version against the Ardour probe there.
image=$(system_image "$suite" build git "${SPINBRAKE_BUILD_PACKAGES[@]}" "${SPINBRAKE_TEST_PACKAGES[@]}" \
    "${SPINBRAKE_OPTIONAL_TEST_PACKAGES[@]}" ardour)
trap leave_system EXIT
enter_system "$image" "$suite"
mkdir -p "$clean_system_cache/ccache-$suite"
bind_into "$clean_system_cache/ccache-$suite" /root/.cache/ccache

# Always the same path inside, so that the compiler cache recognises its files.
git clone --quiet --no-hardlinks . "$root/src/spinbrake"
if [ -n "${SPINBRAKE_CLAP_SOURCE:-}" ]; then
    cp -a "$SPINBRAKE_CLAP_SOURCE" "$root/src/clap"
    export INSIDE_ENV=SPINBRAKE_CLAP_SOURCE=/src/clap
fi
release=$(inside '. /etc/os-release; echo "$PRETTY_NAME"')
echo "$release, $(inside 'g++ --version | head -n 1'), $(inside 'cmake --version | head -n 1'):"
inside "ccache --max-size=5G >/dev/null; cd /src/spinbrake && ./test.sh"
echo "$release: ./test.sh passed in $((SECONDS - started)) s"
