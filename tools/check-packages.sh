#!/usr/bin/env bash
# Checks the packages ./package.sh wrote into dist/, as a musician would meet them:
#   - lintian finds no error in the Debian package;
#   - the package holds exactly the expected files, binaries stripped, dependencies
#     computed, and nothing else;
#   - the plug-ins unpacked from it (dpkg -x into a scratch root) pass the host tests;
#   - the archive's install.sh installs into a scratch home, the host tests pass on that
#     copy, and --uninstall leaves the home as it was; it refuses root without --system,
#     another processor and an older glibc.
# The host tests come from the test build (./test.sh builds build/test).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh
identity=build/release/packaging/identity.sh
[ -f "$identity" ] || { say "No $identity: run ./package.sh first"; exit 1; }
source "$identity"

deb=dist/${SPINBRAKE_PACKAGE_NAME}_${SPINBRAKE_VERSION}_${SPINBRAKE_DEB_ARCH}.deb
name=$SPINBRAKE_PRODUCT_NAME-$SPINBRAKE_VERSION-linux-$SPINBRAKE_MACHINE
tarball=dist/$name.tar.gz
for file in "$deb" "$tarball"; do
    [ -f "$file" ] || { say "No $file: run ./package.sh first"; exit 1; }
done

host_tests=$(find build/test/tests/host -name spinbrake-host-tests -type f -perm -u+x 2>/dev/null | head -n 1)
[ -n "$host_tests" ] || { say "No host test program in build/test: run ./test.sh first"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { say "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# 1. lintian: errors fail the check; the warnings kept are listed in the README.
if lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1; then
    pass "lintian: no error"
else
    fail "lintian reports errors"
fi
sed 's/^/   /' "$scratch/lintian.log"

# 2. The file list: every path the package installs, against what it must install.
product=$SPINBRAKE_PRODUCT_NAME package=$SPINBRAKE_PACKAGE_NAME
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' | sort >"$scratch/files"
allowed="^/usr(/bin|/lib|/share|/share/applications|/share/doc|/share/icons|/share/icons/hicolor|/share/icons/hicolor/[0-9]+x[0-9]+(/apps)?|/share/man|/share/man/man1|/lib/vst3|/lib/lv2|/lib/clap)?$"
allowed+="|^/usr/lib/vst3/$product\.vst3(/.*)?$|^/usr/lib/lv2/$product\.lv2(/.*)?$|^/usr/lib/clap/$product\.clap$"
allowed+="|^/usr/bin/($package|spinbrake-render)$|^/usr/share/applications/$package\.desktop$"
allowed+="|^/usr/share/icons/hicolor/[0-9]+x[0-9]+/apps/$package\.png$|^/usr/share/man/man1/($package|spinbrake-render)\.1\.gz$"
allowed+="|^/usr/share/doc/$package(/copyright|/changelog\.gz)?$"
if grep -Ev "$allowed" "$scratch/files" >"$scratch/unexpected"; then
    fail "files outside the package's places:"; sed 's/^/   /' "$scratch/unexpected"
else
    pass "no file outside the package's places"
fi
for required in "/usr/lib/vst3/$product.vst3/Contents/x86_64-linux/$product.so" \
                "/usr/lib/lv2/$product.lv2/manifest.ttl" "/usr/lib/lv2/$product.lv2/lib$product.so" \
                "/usr/bin/$package" /usr/bin/spinbrake-render "/usr/share/applications/$package.desktop" \
                "/usr/share/icons/hicolor/256x256/apps/$package.png" \
                "/usr/share/man/man1/$package.1.gz" /usr/share/man/man1/spinbrake-render.1.gz \
                "/usr/share/doc/$package/copyright" "/usr/share/doc/$package/changelog.gz"; do
    grep -qxF "$required" "$scratch/files" || fail "the package lacks $required"
done

depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
    *libc6*) pass "dependencies computed: $depends" ;;
    *) fail "no computed dependencies (Depends: '$depends')" ;;
esac

# 3. Unpacked into a scratch root: stripped binaries, the licence of the framework
#    built with, and the plug-ins in a host.
root=$scratch/root
dpkg -x "$deb" "$root"
while IFS= read -r binary; do
    if readelf -S "$binary" | grep -q '\.symtab'; then
        fail "not stripped: ${binary#"$root"}"
    fi
done < <(find "$root" -type f \( -name '*.so' -o -name '*.clap' -o -perm -u+x \) -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
grep -q "^Comment: JUCE $SPINBRAKE_JUCE_VERSION," "$root/usr/share/doc/$package/copyright" ||
    fail "the copyright file does not name JUCE $SPINBRAKE_JUCE_VERSION, the version built with"
if [ -e "$root/usr/lib/clap/$product.clap" ]; then
    nm -D --defined-only "$root/usr/lib/clap/$product.clap" | grep -qw clap_entry ||
        fail "the CLAP exports no clap_entry"
fi
"$root/usr/bin/spinbrake-render" --demo "$scratch/demo.wav" --quiet || fail "the packaged renderer cannot render the demo"

# The CLAP too, when the package has one (the host test program takes --clap where
# the test build has the CLAP).
run_host_tests() {
    local what=$1 vst3=$2 lv2=$3 clap=$4
    local formats=(--vst3 "$vst3" --lv2 "$lv2")
    [ -e "$clap" ] && formats+=(--clap "$clap")
    if "$host_tests" "${formats[@]}" >"$scratch/host.log" 2>&1; then
        pass "host tests on $what: $(grep -E '^\[  PASSED' "$scratch/host.log")"
    else
        fail "host tests on $what"; grep -E 'FAILED|Failure|error' "$scratch/host.log" | head -n 40
    fi
}
run_host_tests "the Debian package's plug-ins" "$root/usr/lib/vst3/$product.vst3" "$root/usr/lib/lv2/$product.lv2" \
    "$root/usr/lib/clap/$product.clap"

# 4. The archive's installer, under a scratch home that already holds another plug-in.
tar -xzf "$tarball" -C "$scratch"
installer=$scratch/$name/install.sh
home=$scratch/home
mkdir -p "$home/.vst3/Other.vst3"
touch "$home/.vst3/Other.vst3/keep"
(cd "$home" && find . | sort) >"$scratch/home-before"

# Per-user installs are refused to root: they run as an ordinary user here.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$scratch"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
user_install() { env -i PATH="$PATH" HOME="$home" "${as_user[@]}" "$installer" "$@"; }

if user_install >"$scratch/install.log" 2>&1 &&
   [ -f "$home/.vst3/$product.vst3/Contents/x86_64-linux/$product.so" ] &&
   [ -f "$home/.lv2/$product.lv2/manifest.ttl" ]; then
    pass "install.sh installed into ~/.vst3 and ~/.lv2"
    run_host_tests "the archive's plug-ins as installed" "$home/.vst3/$product.vst3" "$home/.lv2/$product.lv2" \
        "$home/.clap/$product.clap"
    if [ -e "$scratch/$name/$product.clap" ] && ! cmp -s "$scratch/$name/$product.clap" "$home/.clap/$product.clap"; then
        fail "install.sh did not install the CLAP into ~/.clap"
    fi
else
    fail "install.sh"; cat "$scratch/install.log"
fi
user_install >"$scratch/install.log" 2>&1 || { fail "install.sh a second time"; cat "$scratch/install.log"; }
if user_install --uninstall >"$scratch/uninstall.log" 2>&1 &&
   diff <(cd "$home" && find . | sort) "$scratch/home-before" >"$scratch/home.diff"; then
    pass "install.sh --uninstall left the home as it was"
else
    fail "install.sh --uninstall"; cat "$scratch/uninstall.log" "$scratch/home.diff"
fi

# DESTDIR stands for the system's root: --system installs and uninstalls there.
sysroot=$scratch/sysroot
mkdir -p "$sysroot"
if DESTDIR=$sysroot "$installer" --system >/dev/null &&
   [ -d "$sysroot/usr/local/lib/vst3/$product.vst3" ] && [ -d "$sysroot/usr/local/lib/lv2/$product.lv2" ] &&
   DESTDIR=$sysroot "$installer" --system --uninstall >/dev/null &&
   [ -z "$(find "$sysroot" -mindepth 1)" ]; then
    pass "install.sh --system installs into /usr/local/lib and --uninstall removes it all"
else
    fail "install.sh --system"; find "$sysroot" | head -n 20
fi

# Refusals, each with a message naming its reason.
expect_refusal() {
    local what=$1 pattern=$2; shift 2
    if "$@" >"$scratch/refusal.log" 2>&1; then
        fail "install.sh did not refuse $what"
    elif grep -q "$pattern" "$scratch/refusal.log"; then
        pass "install.sh refuses $what: $(head -n 1 "$scratch/refusal.log")"
    else
        fail "install.sh refused $what without saying why: $(cat "$scratch/refusal.log")"
    fi
}
expect_refusal "root without --system" "add --system" env HOME="$home" fakeroot "$installer"
sed "s|^machine='.*'|machine='aarch64'|" "$installer" >"$scratch/$name/install-other-machine.sh"
expect_refusal "another processor" "built for aarch64" env HOME="$home" "${as_user[@]}" sh "$scratch/$name/install-other-machine.sh"
sed "s|^glibc='.*'|glibc='9.99'|" "$installer" >"$scratch/$name/install-newer-glibc.sh"
expect_refusal "an older glibc" "need glibc 9.99" env HOME="$home" "${as_user[@]}" sh "$scratch/$name/install-newer-glibc.sh"

if [ "$failures" -ne 0 ]; then
    say "$failures package checks failed"
    exit 1
fi
echo "All package checks passed."
