# Shared by run.sh, test.sh and the other scripts: installs the Debian packages a
# build needs when they are missing. Source it, then call `ensure_packages LIST...`.

# The pinned versions, the LLVM release among them.
# shellcheck source=../cmake/pins.env
source "$(dirname "${BASH_SOURCE[0]}")/../cmake/pins.env"
llvm=$SPINBRAKE_LLVM_VERSION

SPINBRAKE_BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    juce-modules-source juce-tools libflac-dev libsndfile1-dev libcli11-dev libjack-jackd2-dev
    fonts-dejavu-core fontconfig-config
)

# jackd2 and x11-utils (xwininfo) for the Standalone's checks on JACK and on small screens.
SPINBRAKE_TEST_PACKAGES=(libgtest-dev libbenchmark-dev libx11-dev xvfb xauth jackd2 x11-utils)

# RealtimeSanitizer's runtime (for the real-time test, which reports itself skipped
# without it) and its symbolizer: installed where the release has them (Debian 12
# and 13 do), see ensure_optional_packages.
SPINBRAKE_OPTIONAL_TEST_PACKAGES=("libclang-rt-$llvm-dev" "llvm-$llvm")

# tools/fuzz.sh: clang of the same LLVM release, whose runtime package carries libFuzzer.
SPINBRAKE_FUZZ_PACKAGES=("clang-$llvm" "libclang-rt-$llvm-dev" "llvm-$llvm")

# tools/arm64.sh, all it needs: the build tools, Debian's cross compiler for 64-bit ARM
# (with its own C and C++ libraries), user-mode QEMU to run what it builds, and
# GoogleTest's source to build the test framework with that compiler.
SPINBRAKE_ARM64_PACKAGES=(cmake ninja-build ccache g++-aarch64-linux-gnu qemu-user googletest)

# tools/check-format.sh: the one formatter version the sources are formatted with.
SPINBRAKE_FORMAT_PACKAGES=("clang-format-$llvm" git)

# package.sh: the package's dependencies are read with dpkg-shlibdeps (dpkg-dev),
# help2man writes the renderer's manual page, objdump (binutils) reads the glibc the
# plug-ins need, fakeroot lets the checks run the archive's installer as if by root.
# (Each release's lintian runs in its clean system: tools/check-clean-systems.sh.)
SPINBRAKE_PACKAGING_PACKAGES=(dpkg-dev help2man fakeroot binutils)

# Prints a line on stderr, prefixed so it stands out from build output.
say() { printf '%s\n' "$*" >&2; }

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

# Prints those of the named packages that are not installed, one per line.
missing_packages() {
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            echo "$package"
        fi
    done
}

# Sets the array `as_root` to the prefix that runs a command as root here (empty for
# root, sudo otherwise); fails if there is none.
find_root_prefix() {
    as_root=()
    [ "$(id -u)" -eq 0 ] && return 0
    command -v sudo >/dev/null 2>&1 || return 1
    as_root=(sudo)
}

ensure_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0

    local as_root
    if ! find_root_prefix; then
        say "Missing packages: ${missing[*]}"
        say "Install them as root (apt-get install ${missing[*]}) and run this again."
        return 1
    fi

    say "Installing ${missing[*]} ..."
    local log
    log=$(mktemp)
    if ! { "${as_root[@]}" apt-get update -q && \
           DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        say "Could not install: ${missing[*]}"
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

# Like ensure_packages, for packages the checks can do without: installs those the
# release offers and carries on, with a line on stderr, when it cannot. The package
# lists are fetched first, since a fresh machine may never have fetched them and would
# then seem to offer nothing.
ensure_optional_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0

    local as_root
    if ! find_root_prefix; then
        say "Optional packages not installed (install them as root to run every check): ${missing[*]}"
        return 0
    fi

    "${as_root[@]}" apt-get update -q >/dev/null 2>&1 || true

    local available=() package
    for package in "${missing[@]}"; do
        if apt-cache show "$package" >/dev/null 2>&1; then
            available+=("$package")
        fi
    done
    if [ ${#available[@]} -eq 0 ]; then
        say "Optional packages not offered by this release: ${missing[*]}"
        return 0
    fi

    say "Installing ${available[*]} ..."
    if ! DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${available[@]}" >/dev/null 2>&1; then
        say "Could not install the optional ${available[*]}; the checks that need them report themselves skipped"
    fi
    return 0
}
