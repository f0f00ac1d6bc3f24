#!/usr/bin/env bash
# Builds SPINbrake in Release on the JUCE source release pinned in cmake/pins.env and
# writes the release packages into dist/:
#   spinbrake_VERSION_ARCH.deb                  the Debian package (CPack), and
#   SPINbrake-VERSION-linux-MACHINE.tar.gz      the plug-ins with their own install.sh.
# SPINBRAKE_JUCE_SOURCE=DIR takes that release's source from DIR (otherwise it is
# fetched); SPINBRAKE_CLAP_SOURCE=DIR builds and packages the CLAP from DIR as well.
# Packaging the same commit again gives the same bytes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/workflow.sh
source tools/installer-folder.sh

case "${1:-}" in
    "") ;;
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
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

preset=package
build=build/$preset
hold_build_lock
errors=$(mktemp)
if ! run_workflow "$preset" 2>"$errors"; then
    # Offline without the framework's source, the configure step's one line says how
    # to give it: that line alone.
    grep -h '^JUCE source needed: ' "$build/workflow.log" >&2 || cat "$errors" >&2
    rm -f "$errors"
    exit 1
fi
rm -f "$errors"
source "$build/packaging/identity.sh"

dist=dist
mkdir -p "$dist"
deb=${SPINBRAKE_PACKAGE_NAME}_${SPINBRAKE_VERSION}_${SPINBRAKE_DEB_ARCH}.deb
cp "$build/cpack/$deb" "$dist/$deb"

# The portable archive holds the Debian package's own (stripped) plug-ins.
name=$SPINBRAKE_PRODUCT_NAME-$SPINBRAKE_VERSION-linux-$SPINBRAKE_MACHINE
stage=$build/tarball
rm -rf "$stage"
mkdir -p "$stage/root"
dpkg-deb -x "$dist/$deb" "$stage/root"
bundles=()
for format in vst3 lv2 clap; do
    bundle="$stage/root/usr/lib/$format/$SPINBRAKE_PRODUCT_NAME.$format"
    [ -e "$bundle" ] && bundles+=("$bundle")
done
write_installer_folder "$build/packaging/identity.sh" "$stage/$name" "${bundles[@]}"
cp "$stage/root/usr/share/doc/$SPINBRAKE_PACKAGE_NAME/copyright" "$stage/$name/COPYRIGHT"

tarball=$name.tar.gz
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --format=gnu -C "$stage" -cf - "$name" | gzip -9n >"$dist/$tarball"

cat <<TXT
SPINbrake $SPINBRAKE_VERSION packages (JUCE $SPINBRAKE_JUCE_VERSION; needs glibc $(needed_symbol_version "$stage/$name" GLIBC) or newer):
  $(du -h "$dist/$deb" | cut -f1)	$dist/$deb
  $(du -h "$dist/$tarball" | cut -f1)	$dist/$tarball
Depends: $(dpkg-deb -f "$dist/$deb" Depends)
Install: sudo apt install ./$dist/$deb   or   tar -xzf $dist/$tarball && ./$name/install.sh
Check:   tools/check-packages.sh
TXT
