#!/usr/bin/env bash
# The release files as a new user meets them, in clean Debian systems made from
# Debian's own package sources (mmdebstrap). In Debian 12 (bookworm) and Debian 13
# (trixie), each in turn:
#   1. apt installs the .deb;
#   2. a host loads the installed VST3, LV2 and CLAP from /usr/lib and renders a stop
#      and a restart through each, compared sample for sample with the processor's own
#      rendering; spinbrake-render renders a file; spinbrake --version answers;
#   3. apt remove, and apt purge of a second install, leave none of the package's files;
#   4. the archive's install.sh for a normal user and with --system, the host on each
#      installed copy, and --uninstall leaving nothing;
#   5. that release's lintian finds no error in the .deb.
# The host is the host test program of the build against the JUCE source release
# (tests/host, with the reference renderer beside it): it carries the framework's own
# codecs, so it brings no library into the clean system that the package would have to
# bring, and the same program checks both releases. lintian is installed last for the
# same reason: until then the system holds Debian's base and the package, nothing else.
#
#   tools/check-clean-systems.sh [bookworm|trixie ...]
#
# Needs root (chroot, mounts), ./package.sh's dist/ and the host tests of
# `SPINBRAKE_JUCE_SOURCE=DIR ./test.sh` (build/test-juce-source). The clean systems are
# kept between runs as tools/clean-system.sh says.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh
source tools/clean-system.sh

[ "$(id -u)" -eq 0 ] || { say "tools/check-clean-systems.sh needs root (it makes chroots)"; exit 1; }
ensure_packages mmdebstrap

suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bookworm trixie)

identity=build/package/packaging/identity.sh
[ -f "$identity" ] || { say "No $identity: run ./package.sh first"; exit 1; }
source "$identity"
deb=dist/${SPINBRAKE_PACKAGE_NAME}_${SPINBRAKE_VERSION}_${SPINBRAKE_DEB_ARCH}.deb
archive=dist/$SPINBRAKE_PRODUCT_NAME-$SPINBRAKE_VERSION-linux-$SPINBRAKE_MACHINE.tar.gz
for file in "$deb" "$archive"; do
    [ -f "$file" ] || { say "No $file: run ./package.sh first"; exit 1; }
done
host_tests=$(find build/test-juce-source/tests/host -name spinbrake-host-tests -type f -perm -u+x 2>/dev/null | head -n 1)
reference=$(find build/test-juce-source/tests/host -name spinbrake-reference-renderer -type f -perm -u+x 2>/dev/null | head -n 1)
if [ -z "$host_tests" ] || [ -z "$reference" ]; then
    say "No host test program in build/test-juce-source: run SPINBRAKE_JUCE_SOURCE=DIR ./test.sh first"
    exit 1
fi

trap leave_system EXIT

failures=0
fail() { say "FAIL ($suite): $*"; failures=$((failures + 1)); }
pass() { echo "ok ($suite): $*"; }

# The host test program on one installed copy: every test run, none skipped.
host_check() {
    local what=$1 vst3=$2 lv2=$3 clap=$4 user=${5:-root}
    local formats="--vst3 $vst3 --lv2 $lv2"
    inside "test -e $clap" && formats+=" --clap $clap"
    if inside --as "$user" "/check/spinbrake-host-tests $formats --renderer /check/spinbrake-reference-renderer" \
            >"$root/check/host.log" 2>&1 && ! grep -q '^\[  SKIPPED' "$root/check/host.log"; then
        pass "a host loads $what: $(grep -E '^\[  PASSED' "$root/check/host.log")"
    else
        fail "the host on $what"
        grep -E 'FAILED|SKIPPED|Failure|error|rror' "$root/check/host.log" | head -n 30
    fi
}

for suite in "${suites[@]}"; do
    started=$SECONDS
    image=$(system_image "$suite" clean)
    enter_system "$image" "$suite"
    mkdir -p "$root/check"
    cp "$deb" "$archive" "$host_tests" "$reference" "$root/check/"
    chmod -R a+rX "$root/check"
    inside "useradd --create-home musician"
    release=$(inside '. /etc/os-release; echo "$PRETTY_NAME"')
    echo "== $release =="

    # 1. The Debian package.
    if inside "apt-get update -q && apt-get install -y -q /check/$(basename "$deb")" >"$root/check/apt.log" 2>&1; then
        pass "apt installs $(basename "$deb")"
    else
        fail "apt install"; tail -n 20 "$root/check/apt.log"; leave_system; continue
    fi
    inside "dpkg-query -L $SPINBRAKE_PACKAGE_NAME" >"$root/check/files"

    # 2. Hosts, the renderer, the Standalone.
    product=$SPINBRAKE_PRODUCT_NAME
    host_check "the package's plug-ins in /usr/lib" "/usr/lib/vst3/$product.vst3" "/usr/lib/lv2/$product.lv2" "/usr/lib/clap/$product.clap"
    if inside "cd /tmp && spinbrake-render --demo in.wav --quiet && spinbrake-render in.wav out.wav --stop-at 2 --start-at 4 --quiet && test -s out.wav"; then
        pass "spinbrake-render renders a file"
    else
        fail "spinbrake-render"
    fi
    if version=$(inside "timeout 30 $SPINBRAKE_PACKAGE_NAME --version" 2>&1) && [[ "$version" == *"$SPINBRAKE_VERSION"* ]]; then
        pass "$SPINBRAKE_PACKAGE_NAME --version: $version"
    else
        fail "$SPINBRAKE_PACKAGE_NAME --version: $version"
    fi

    # 3. Removal leaves none of its files: every file it had gone, and no folder of its own.
    leftovers() {
        while IFS= read -r path; do
            if [ -e "$root$path" ] && { [ ! -d "$root$path" ] || [[ "$path" == *"$product"* ]]; }; then
                echo "$path"
            fi
        done <"$root/check/files"
    }
    # The package has no configuration files, so remove leaves nothing for purge to
    # find: purge is tried on a second install.
    for action in remove purge; do
        if [ "$action" = purge ]; then
            inside "apt-get install -y -q /check/$(basename "$deb")" >"$root/check/reinstall.log" 2>&1 ||
                { fail "apt install again before purge"; tail -n 20 "$root/check/reinstall.log"; }
        fi
        inside "apt-get $action -y -q $SPINBRAKE_PACKAGE_NAME" >"$root/check/$action.log" 2>&1 ||
            { fail "apt $action"; tail -n 20 "$root/check/$action.log"; }
        left=$(leftovers)
        if [ -z "$left" ]; then
            pass "apt $action leaves none of its $(grep -c . "$root/check/files") paths"
        else
            fail "apt $action left: $left"
        fi
    done
    inside "dpkg-query -W -f='\${Status}' $SPINBRAKE_PACKAGE_NAME 2>/dev/null | grep -q installed" &&
        fail "dpkg still knows the package after purge"

    # 4. The archive: for a normal user, then for every user.
    name=$(basename "$archive" .tar.gz)
    if inside --as musician "cd ~ && tar -xzf /check/$(basename "$archive") && ./$name/install.sh" >"$root/check/install.log" 2>&1; then
        pass "install.sh installs for a normal user"
        home=/home/musician
        host_check "the archive's plug-ins in ~" "$home/.vst3/$product.vst3" "$home/.lv2/$product.lv2" "$home/.clap/$product.clap" musician
        inside --as musician "cd ~ && ./$name/install.sh --uninstall && rm -rf $name" >>"$root/check/install.log" 2>&1 || fail "install.sh --uninstall"
        left=$(inside "find $home -mindepth 1 ! -name '.bash*' ! -name .profile" || true)
        [ -z "$left" ] && pass "install.sh --uninstall leaves the home as it was" || fail "left in the home: $left"
    else
        fail "install.sh for a normal user"; cat "$root/check/install.log"
    fi
    if inside "cd /tmp && tar -xzf /check/$(basename "$archive") && ./$name/install.sh --system" >"$root/check/install.log" 2>&1; then
        pass "install.sh --system installs for every user"
        host_check "the archive's plug-ins in /usr/local/lib" "/usr/local/lib/vst3/$product.vst3" "/usr/local/lib/lv2/$product.lv2" "/usr/lib/clap/$product.clap" musician
        inside "/tmp/$name/install.sh --system --uninstall" >>"$root/check/install.log" 2>&1 || fail "install.sh --system --uninstall"
        left=$(inside "find /usr/local /usr/lib/clap -path '*$product*'" 2>/dev/null || true)
        [ -z "$left" ] && pass "install.sh --system --uninstall leaves nothing" || fail "left: $left"
    else
        fail "install.sh --system"; cat "$root/check/install.log"
    fi

    # 5. This release's lintian.
    if inside "apt-get install -y -q --no-install-recommends lintian" >"$root/check/lintian-install.log" 2>&1; then
        if inside --as musician "lintian --fail-on error /check/$(basename "$deb")" >"$root/check/lintian.log" 2>&1; then
            pass "lintian $(inside 'lintian --version'): no error"
        else
            fail "lintian reports errors"
        fi
        sed 's/^/   /' "$root/check/lintian.log"
    else
        fail "could not install lintian"; tail -n 20 "$root/check/lintian-install.log"
    fi

    leave_system
    echo "$release checked in $((SECONDS - started)) s"
done

if [ "$failures" -ne 0 ]; then
    say "$failures clean-system checks failed"
    exit 1
fi
echo "All clean-system checks passed."
