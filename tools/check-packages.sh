#!/usr/bin/env bash
# Checks what ./package.sh wrote into dist/, on this machine and without a host:
#   - the Debian package holds exactly what the install rules install, its binaries
#     stripped, its dependencies read from them and installable on Debian 12 and 13;
#   - no binary loads a library whose name distributions change (image and
#     compression codecs, libFLAC): the framework's own codecs are compiled in;
#   - the archive's install.sh installs into a scratch home that holds another
#     plug-in, again over itself, and --uninstall leaves the home as it was; --system
#     installs and uninstalls completely; it refuses root without --system, a home
#     beside the Debian package, another processor and an older glibc.
# tools/check-clean-systems.sh then installs both in clean Debian 12 and 13 systems,
# runs them in a host there and runs each release's lintian.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh
identity=build/package/packaging/identity.sh
[ -f "$identity" ] || { say "No $identity: run ./package.sh first"; exit 1; }
source "$identity"

deb=dist/${SPINBRAKE_PACKAGE_NAME}_${SPINBRAKE_VERSION}_${SPINBRAKE_DEB_ARCH}.deb
name=$SPINBRAKE_PRODUCT_NAME-$SPINBRAKE_VERSION-linux-$SPINBRAKE_MACHINE
tarball=dist/$name.tar.gz
for file in "$deb" "$tarball"; do
    [ -f "$file" ] || { say "No $file: run ./package.sh first"; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { say "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# 1. The file list: exactly what the install rules install (CMake's own record of an
#    install of the same build, install_manifest.txt), and the plug-ins among it.
product=$SPINBRAKE_PRODUCT_NAME package=$SPINBRAKE_PACKAGE_NAME
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort >"$scratch/files"
DESTDIR="$scratch/installed" cmake --install build/package --prefix /usr >/dev/null
sed "s|^$scratch/installed||" build/package/install_manifest.txt | sort >"$scratch/manifest"
if diff "$scratch/manifest" "$scratch/files" >"$scratch/files.diff"; then
    pass "the package holds exactly the $(wc -l <"$scratch/files") files the install rules install"
else
    fail "the package's files differ from the install rules' (< install_manifest.txt, > package):"
    sed 's/^/   /' "$scratch/files.diff"
fi
for required in "/usr/lib/vst3/$product.vst3/Contents/x86_64-linux/$product.so" \
                "/usr/lib/lv2/$product.lv2/manifest.ttl" "/usr/lib/lv2/$product.lv2/lib$product.so" \
                "/usr/bin/$package" /usr/bin/spinbrake-render "/usr/share/doc/$package/copyright"; do
    grep -qxF "$required" "$scratch/files" || fail "the package lacks $required"
done

# 2. Dependencies: read from the binaries, and each library package Debian 13 renamed
#    given with its new name as an alternative.
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
    *libc6*) pass "dependencies computed: $depends" ;;
    *) fail "no computed dependencies (Depends: '$depends')" ;;
esac
if printf '%s\n' "$depends" | tr ',' '\n' | grep -E '^ *libasound2 ' | grep -qv 'libasound2t64'; then
    fail "libasound2 without its Debian 13 name libasound2t64 as an alternative"
fi

# 3. Unpacked into a scratch root: stripped binaries that load no library whose name
#    distributions change, and the licence of the framework built with.
root=$scratch/root
dpkg -x "$deb" "$root"
while IFS= read -r binary; do
    if readelf -S "$binary" | grep -q '\.symtab'; then
        fail "not stripped: ${binary#"$root"}"
    fi
    needed=$(objdump -p "$binary" | sed -n 's/^ *NEEDED *//p' | paste -sd ' ' -)
    echo "   ${binary#"$root"}: $needed"
    if printf '%s\n' $needed | grep -E '^lib(jpeg|png|z|FLAC|ogg|vorbis)[.0-9a-z]*\.so'; then
        fail "${binary#"$root"} loads a codec library of the system's"
    fi
done < <(find "$root" -type f \( -name '*.so' -o -name '*.clap' -o -perm -u+x \) -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
grep -q "^Comment: JUCE $SPINBRAKE_JUCE_VERSION," "$root/usr/share/doc/$package/copyright" ||
    fail "the copyright file does not name JUCE $SPINBRAKE_JUCE_VERSION, the version built with"
if [ -e "$root/usr/lib/clap/$product.clap" ]; then
    nm -D --defined-only "$root/usr/lib/clap/$product.clap" | grep -qw clap_entry ||
        fail "the CLAP exports no clap_entry"
fi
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
# The Debian package installed beside it: a stand-in dpkg-query says so.
mkdir -p "$scratch/fake-dpkg"
printf '#!/bin/sh\ncase "$*" in *Status*) echo "install ok installed" ;; *) echo 1.0.0 ;; esac\n' >"$scratch/fake-dpkg/dpkg-query"
chmod 755 "$scratch/fake-dpkg/dpkg-query"
expect_refusal "a second copy beside the Debian package" "Debian package.*is installed" \
    env PATH="$scratch/fake-dpkg:$PATH" HOME="$home" "${as_user[@]}" "$installer"
sed "s|^machine='.*'|machine='aarch64'|" "$installer" >"$scratch/$name/install-other-machine.sh"
expect_refusal "another processor" "built for aarch64" env HOME="$home" "${as_user[@]}" sh "$scratch/$name/install-other-machine.sh"
sed "s|^glibc='.*'|glibc='9.99'|" "$installer" >"$scratch/$name/install-newer-glibc.sh"
expect_refusal "an older glibc" "need glibc 9.99" env HOME="$home" "${as_user[@]}" sh "$scratch/$name/install-newer-glibc.sh"

if [ "$failures" -ne 0 ]; then
    say "$failures package checks failed"
    exit 1
fi
echo "All package checks passed."
