# Shared by run.sh, test.sh and the other scripts: installs the Debian packages a
# build needs when they are missing. Source it, then call `ensure_packages LIST...`.

SPINBRAKE_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source juce-tools libflac-dev
    fonts-dejavu-core fontconfig-config
)

SPINBRAKE_TEST_PACKAGES=(libgtest-dev libbenchmark-dev libx11-dev xvfb xauth)

# RealtimeSanitizer's runtime (for the real-time test, which reports itself skipped
# without it) and its symbolizer: added where the release has them (Debian 12 does).
for _package in libclang-rt-19-dev llvm-19; do
    if apt-cache show "$_package" >/dev/null 2>&1; then
        SPINBRAKE_TEST_PACKAGES+=("$_package")
    fi
done
unset _package

# tools/fuzz.sh: libFuzzer comes with clang.
SPINBRAKE_FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)

# Prints a line on stderr, prefixed so it stands out from build output.
say() { printf '%s\n' "$*" >&2; }

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            say "Missing packages: ${missing[*]}"
            say "Install them as root (apt-get install ${missing[*]}) and run this again."
            return 1
        fi
    fi

    say "Installing ${missing[*]} ..."
    local log
    log=$(mktemp)
    if ! { "${sudo[@]}" apt-get update -q && \
           DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        say "Could not install: ${missing[*]}"
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

# Runs a command with its output in a log file; shows the log's end if it fails.
quietly() {
    local log=$1; shift
    mkdir -p "$(dirname "$log")"
    if ! "$@" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        say "Failed: $* (full log: $log)"
        return 1
    fi
}
