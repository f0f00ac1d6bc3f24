#!/usr/bin/env bash
# ardour-probe.sh PATH/SPINbrake.vst3 PATH/SPINbrake.lv2
#   Runs tools/hosts/ardour-probe.lua in Ardour's headless Lua interpreter (Debian
#   package ardour: Ardour 7 or 8) against these two bundles, in a scratch HOME that
#   is removed afterwards, and prints what it reports. Exits 77 where no headless
#   Ardour is installed.
set -euo pipefail
vst3=$(realpath "$1") lv2=$(realpath "$2")
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

interpreter="" libraries=""
for version in 8 7; do
    if command -v "ardour$version-lua" >/dev/null && [ -x "/usr/lib/ardour$version/ardour-vst3-scanner" ]; then
        interpreter=ardour$version-lua libraries=/usr/lib/ardour$version
        break
    fi
done
if [ -z "$interpreter" ]; then
    echo "Ardour's headless interpreter (ardour7-lua or ardour8-lua, package ardour) is not installed: Ardour probe skipped"
    exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/.vst3" "$scratch/.lv2"
# Ardour trusts its index of a VST3 only when the index is newer than the module: keep
# the module's time stamp (cp -a) and let a second pass before indexing it.
cp -a "$vst3" "$scratch/.vst3/SPINbrake.vst3"
cp -a "$lv2" "$scratch/.lv2/SPINbrake.lv2"
sleep 1

echo "$("$interpreter" --version 2>/dev/null | head -n 1 || true)" | sed 's/^/# /'
HOME=$scratch LD_LIBRARY_PATH=$libraries timeout 120 "$libraries/ardour-vst3-scanner" "$scratch/.vst3/SPINbrake.vst3" >"$scratch/scan.log" 2>&1 || true
# One session per measurement. The interpreter may crash while tearing an export or
# the session down, after its lines are printed, and now and then before: a run whose
# result line is missing is run again (three tries).
for job in "" VST3:ramp VST3:steps LV2:ramp LV2:steps; do
    case $job in
        "") result='control: ' ;;
        *:ramp) result="^${job%:*} ramp " ;;
        *:steps) result="^${job%:*} step.*release heard|^${job%:*} steps: " ;;
    esac
    for try in 1 2 3; do
        rm -rf "$scratch/spinbrake-probe-session" "$scratch/spinbrake-probe-out"
        (HOME=$scratch LV2_PATH=$scratch/.lv2 SPINBRAKE_PROBE=$job timeout 300 "$interpreter" "$here/ardour-probe.lua" \
            >"$scratch/probe.log" 2>&1 || true) 2>/dev/null
        grep -Eq "$result" "$scratch/probe.log" && break
    done
    # Ardour's own noise: Ardour 8 now and then reports that its dummy backend will
    # not connect the click's outputs to the MMC input, whatever the session holds.
    grep -v -e '^\[ERROR\]: Ignored format' -e '^\[WARNING\]' -e '^Butler drops' \
            -e '^\[ERROR\]: BackendPort::connect (): wrong port-type trying to connect :Click/' \
            -e '^double free' -e '^munmap_chunk' -e '^free()' "$scratch/probe.log" || true
done
