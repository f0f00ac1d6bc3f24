#!/usr/bin/env bash
# Builds SPINbrake in Release and writes the release packages into dist/:
#   spinbrake_VERSION_ARCH.deb                  the Debian package (CPack), and
#   SPINbrake-VERSION-linux-MACHINE.tar.gz      the plug-ins with their own install.sh.
# SPINBRAKE_CLAP_SOURCE=DIR ./package.sh builds and packages the CLAP from DIR as well.
# Packaging the same commit again gives the same bytes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/deps.sh

case "${1:-}" in
    "") ;;
    -h|--help) sed -n '2,6s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) say "Unknown argument '$1' (./package.sh takes none)"; exit 2 ;;
esac

ensure_packages "${SPINBRAKE_BUILD_PACKAGES[@]}" "${SPINBRAKE_PACKAGING_PACKAGES[@]}"

# Every time stamp in the packages is the last commit's; nothing depends on the
# user's locale, time zone or file-creation mask.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)
fi
export SOURCE_DATE_EPOCH LC_ALL=C TZ=UTC
umask 022

export_source_folders

build=build/release
quietly "$build/configure.log" cmake --preset release
quietly "$build/build.log" cmake --build --preset release --parallel "$(nproc)"
source "$build/packaging/identity.sh"

dist=dist
mkdir -p "$dist"

# The Debian package, from the install rules (cmake/Packaging.cmake).
deb=${SPINBRAKE_PACKAGE_NAME}_${SPINBRAKE_VERSION}_${SPINBRAKE_DEB_ARCH}.deb
rm -rf "$build/cpack"
quietly "$build/cpack.log" cpack --config "$build/CPackConfig.cmake" -B "$build/cpack"
cp "$build/cpack/$deb" "$dist/$deb"

# The portable archive holds the Debian package's own (stripped) plug-ins.
name=$SPINBRAKE_PRODUCT_NAME-$SPINBRAKE_VERSION-linux-$SPINBRAKE_MACHINE
stage=$build/tarball
rm -rf "$stage"
mkdir -p "$stage/root" "$stage/$name"
dpkg-deb -x "$dist/$deb" "$stage/root"
for format in vst3 lv2 clap; do
    bundle="$stage/root/usr/lib/$format/$SPINBRAKE_PRODUCT_NAME.$format"
    [ -e "$bundle" ] && cp -a "$bundle" "$stage/$name/"
done
cp "$stage/root/usr/share/doc/$SPINBRAKE_PACKAGE_NAME/copyright" "$stage/$name/COPYRIGHT"

# The newest glibc symbol version any binary uses: install.sh refuses an older glibc.
glibc=$(find "$stage/$name" -type f \( -name '*.so' -o -name '*.clap' \) -exec objdump -T {} + |
            grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/^GLIBC_//' | sort -t. -k1,1n -k2,2n -u | tail -n 1)
[ -n "$glibc" ] || { say "Could not read the glibc version the plug-ins need"; exit 1; }
sed -e "s|@PRODUCT@|$SPINBRAKE_PRODUCT_NAME|g" -e "s|@VERSION@|$SPINBRAKE_VERSION|g" \
    -e "s|@MACHINE@|$SPINBRAKE_MACHINE|g" -e "s|@GLIBC@|$glibc|g" \
    -e "s|@PACKAGE@|$SPINBRAKE_PACKAGE_NAME|g" \
    packaging/linux/install.sh.in >"$stage/$name/install.sh"
chmod 755 "$stage/$name/install.sh"

tarball=$name.tar.gz
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --format=gnu -C "$stage" -cf - "$name" | gzip -9n >"$dist/$tarball"

cat <<TXT
SPINbrake $SPINBRAKE_VERSION packages (JUCE $SPINBRAKE_JUCE_VERSION; needs glibc $glibc or newer):
  $(du -h "$dist/$deb" | cut -f1)	$dist/$deb
  $(du -h "$dist/$tarball" | cut -f1)	$dist/$tarball
Install: sudo apt install ./$dist/$deb   or   tar -xzf $dist/$tarball && ./$name/install.sh
Check:   tools/check-packages.sh
TXT
