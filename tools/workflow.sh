# Shared by every script that builds: runs one of the workflow presets in
# CMakePresets.json (configure, build, then test or package where the preset has those
# steps), one heavy job at a time on this machine, with its output in a log. Source it
# (it sources tools/deps.sh), then call `run_workflow PRESET`.

# shellcheck source=deps.sh
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

# The framework and CLAP wrapper source folders a build may be given
# (SPINBRAKE_JUCE_SOURCE, SPINBRAKE_CLAP_SOURCE): made absolute and exported, so the
# CMake presets read the same folder from wherever they run.
export_source_folders() {
    local name
    for name in SPINBRAKE_JUCE_SOURCE SPINBRAKE_CLAP_SOURCE; do
        if [ -n "${!name:-}" ]; then
            [ -d "${!name}" ] || { say "$name=${!name} is not a folder"; return 1; }
            export "$name=$(cd "${!name}" && pwd)"
        fi
    done
}

# Two cores build one thing at a time: every script that builds or runs the tests holds
# this machine-wide lock until it exits, and waits, saying so, while another holds it.
# The lock is inherited: a script run by one that holds it (.ci/run running ./test.sh)
# goes straight on.
hold_build_lock() {
    [ -n "${SPINBRAKE_BUILD_LOCK_HELD:-}" ] && return 0
    local lock=${SPINBRAKE_BUILD_LOCK:-/tmp/spinbrake-build.lock}
    # Opened for reading, so that a lock file another user made serves as well.
    [ -e "$lock" ] || : >"$lock" 2>/dev/null || true
    exec 9<"$lock" || { say "Cannot open the build lock $lock"; return 1; }
    if ! flock -n 9; then
        say "Waiting for another build on this machine to finish (lock: $lock) ..."
        flock 9
    fi
    export SPINBRAKE_BUILD_LOCK_HELD=1
}

# run_workflow PRESET: the workflow preset of that name, logged in build/PRESET/workflow.log.
run_workflow() {
    local preset=$1
    export_source_folders || return 1
    hold_build_lock || return 1
    export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
    export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
    quietly "build/$preset/workflow.log" cmake --workflow --preset "$preset"
}

# cache_value PRESET NAME: a value from that build's CMake cache.
cache_value() {
    sed -n "s/^$2:[A-Z]*=//p" "build/$1/CMakeCache.txt"
}
