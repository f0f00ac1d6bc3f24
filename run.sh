#!/usr/bin/env bash
# Builds SPINbrake in Release and installs the VST3, LV2 (and CLAP) plug-ins for this user.
#   ./run.sh              build, install, render the demo
#   ./run.sh --uninstall  remove what ./run.sh (or the archive's install.sh) installed
# SPINBRAKE_CLAP_SOURCE=DIR ./run.sh also builds the CLAP from the CLAP wrapper's source in DIR.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/workflow.sh
source tools/installer-folder.sh

preset=release
build=build/$preset
identity=$build/packaging/identity.sh
# The plug-ins are installed as the release archive installs them, by its install.sh
# from a folder made the same way: one list of installed files, whichever installed.
installer=$build/installer
# As root, the plug-ins go to the root account's own folders (install.sh --user).
as_root_account=()
[ "$(id -u)" -eq 0 ] && as_root_account=(--user)
# Written by the Standalone application the first time it runs.
standalone_settings="$HOME/.config/SPINbrake.settings"

case "${1:-}" in
    "") ;;
    --uninstall)
        if [ ! -f "$identity" ]; then
            ensure_packages "${SPINBRAKE_BUILD_PACKAGES[@]}"
            quietly "$build/configure.log" cmake --preset "$preset"
        fi
        mkdir -p "$installer"
        write_install_script "$identity" "$installer" unknown
        "$installer/install.sh" --uninstall "${as_root_account[@]}"
        if [ -e "$standalone_settings" ]; then
            rm -f "$standalone_settings"
            echo "Removed $standalone_settings"
        fi
        echo "The build folder and the demo stay in this checkout."
        exit 0
        ;;
    -h|--help)
        sed -n '2,5s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    *)
        say "Unknown argument '$1' (./run.sh builds and installs; ./run.sh --uninstall removes)"
        exit 2
        ;;
esac

ensure_packages "${SPINBRAKE_BUILD_PACKAGES[@]}"
run_workflow "$preset"
source "$identity"

artefacts="$build/${SPINBRAKE_PRODUCT_NAME}_artefacts/Release"
bundles=("$artefacts/VST3/$SPINBRAKE_PRODUCT_NAME.vst3" "$artefacts/LV2/$SPINBRAKE_PRODUCT_NAME.lv2")
[ -f "$artefacts/CLAP/$SPINBRAKE_PRODUCT_NAME.clap" ] && bundles+=("$artefacts/CLAP/$SPINBRAKE_PRODUCT_NAME.clap")
write_installer_folder "$identity" "$installer" "${bundles[@]}"
"$installer/install.sh" "${as_root_account[@]}"
[ ${#bundles[@]} -eq 3 ] || echo "The CLAP was not built (SPINBRAKE_CLAP_SOURCE=DIR ./run.sh builds it, see the README)."

# The demo: a synthesised groove stopped and restarted by the offline renderer, so
# the effect can be heard (and seen) without a host.
demo_dir="$PWD/demo"
mkdir -p "$demo_dir"
"$build/tools/render/spinbrake-render" --demo "$demo_dir/spinbrake-demo.wav" \
    --plot "$demo_dir/spinbrake-demo.png" --quiet

cat <<TXT
SPINbrake $SPINBRAKE_VERSION is built and installed.
  Standalone: $artefacts/Standalone/$SPINBRAKE_PRODUCT_NAME
Rescan plug-ins in your host (it looks in ~/.vst3, ~/.lv2 and ~/.clap) and insert
SPINbrake on a stereo track; engage Start / Stop to stop the tape.
Demo (stop at 3 s, restart at 5 s):
  Audio:      $demo_dir/spinbrake-demo.wav
  Plot:       $demo_dir/spinbrake-demo.png
  Renderer:   $build/tools/render/spinbrake-render --help
TXT
