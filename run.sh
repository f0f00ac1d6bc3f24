#!/usr/bin/env bash
# Builds SPINbrake in Release and installs the VST3 and LV2 plug-ins for this user.
#   ./run.sh              build, install, render the demo
#   ./run.sh --uninstall  remove what ./run.sh installed (the checkout itself stays)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
source tools/deps.sh

vst3_dir="$HOME/.vst3"
lv2_dir="$HOME/.lv2"
# Written by the Standalone application the first time it runs.
standalone_settings="$HOME/.config/SPINbrake.settings"

case "${1:-}" in
    "") ;;
    --uninstall)
        removed=()
        for path in "$vst3_dir/SPINbrake.vst3" "$lv2_dir/SPINbrake.lv2" "$standalone_settings"; do
            if [ -e "$path" ]; then
                rm -rf "$path"
                removed+=("$path")
            fi
        done
        if [ ${#removed[@]} -eq 0 ]; then
            echo "SPINbrake is not installed for this user; nothing to remove."
        else
            printf 'Removed %s\n' "${removed[@]}"
            echo "Rescan plug-ins in your host. The build folder and the demo stay in this checkout."
        fi
        exit 0
        ;;
    -h|--help)
        sed -n '2,4s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    *)
        say "Unknown argument '$1' (./run.sh builds and installs; ./run.sh --uninstall removes)"
        exit 2
        ;;
esac

ensure_packages "${SPINBRAKE_BUILD_PACKAGES[@]}"

build=build/release
quietly "$build/configure.log" cmake --preset release
quietly "$build/build.log" cmake --build "$build" --parallel "$(nproc)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

artefacts="$build/SPINbrake_artefacts/Release"
mkdir -p "$vst3_dir" "$lv2_dir"
rm -rf "$vst3_dir/SPINbrake.vst3" "$lv2_dir/SPINbrake.lv2"
cp -R "$artefacts/VST3/SPINbrake.vst3" "$vst3_dir/"
cp -R "$artefacts/LV2/SPINbrake.lv2" "$lv2_dir/"

# The demo: a synthesised groove stopped and restarted by the offline renderer, so
# the effect can be heard (and seen) without a host.
demo_dir="$PWD/demo"
mkdir -p "$demo_dir"
"$build/tools/render/spinbrake-render" --demo "$demo_dir/spinbrake-demo.wav" \
    --plot "$demo_dir/spinbrake-demo.png" --quiet

cat <<TXT
SPINbrake $version is built and installed.
  VST3:       $vst3_dir/SPINbrake.vst3
  LV2:        $lv2_dir/SPINbrake.lv2
  Standalone: $artefacts/Standalone/SPINbrake
Rescan plug-ins in your host (it looks in ~/.vst3 and ~/.lv2) and insert
SPINbrake on a stereo track; engage Start / Stop to stop the tape.
Demo (stop at 3 s, restart at 5 s):
  Audio:      $demo_dir/spinbrake-demo.wav
  Plot:       $demo_dir/spinbrake-demo.png
  Renderer:   $build/tools/render/spinbrake-render --help
TXT
