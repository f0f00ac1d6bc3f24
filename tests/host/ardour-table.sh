#!/usr/bin/env bash
# ardour-table.sh PATH/SPINbrake.vst3 PATH/SPINbrake.lv2 README.md
#   Runs the Ardour probe (tools/hosts/ardour-probe.sh) against the built plug-ins and
#   checks the README's row for that Ardour version against what it measured, per
#   format: which of the three parameters Ardour lists, whether it shows 0 for all of
#   them, whether the Start / Stop lane steps or slopes, where a lane from 0 to 1 over
#   2 s stops the audio, and how early or late a release point is heard at 256-sample
#   blocks (from the restart's first sample; a sample-exact host hears it one sample
#   after the point). Exits 77 (skipped) where no headless Ardour is installed, or
#   where the README has no row for the installed version.
set -euo pipefail
vst3=$1 lv2=$2 readme=$3
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")

set +e
probe=$("$here/../../tools/hosts/ardour-probe.sh" "$vst3" "$lv2")
status=$?
set -e
echo "$probe"
[ $status -eq 77 ] && exit 77
[ $status -eq 0 ] || { echo "the probe failed ($status)"; exit 1; }

version=$(sed -n 's/^# ardour-lua version \([0-9]*\.[0-9]*\).*/\1/p' <<<"$probe")
row=$(grep -E "^\| Ardour $version \(" "$readme" || true)
if [ -z "$version" ] || [ -z "$row" ]; then
    echo "the README has no row for Ardour ${version:-(unknown version)}: nothing to check it against"
    exit 77
fi
IFS='|' read -r -a cells <<<"$row"

fail=0
# need PHRASE: the format's cell must say what was measured.
need() {
    if ! grep -Fq "$1" <<<"$cell"; then
        echo "README, Ardour $version, $format: measured \"$1\", which the row does not say"
        fail=1
    fi
}
column=2
for format in VST3 LV2; do
    cell=${cells[$column]}
    column=$((column + 1))

    listed=()
    zeros=0
    for name in "Stop Speed" "Start Speed" "Start / Stop"; do
        line=$(grep -F "$format control: $name = " <<<"$probe" || true)
        [ -n "$line" ] && listed+=("$name")
        grep -Fq "$format control: $name = 0 (" <<<"$line" && zeros=$((zeros + 1))
    done
    if [ ${#listed[@]} -eq 3 ]; then
        need "lists Stop Speed, Start Speed and Start / Stop"
        [ $zeros -eq 3 ] && need "shows 0 for all three"
    else
        need "lists ${#listed[@]} of the three parameters"
    fi

    if grep -Fq "$format control: Start / Stop = " <<<"$probe"; then
        kind=$(grep -F "$format control: Start / Stop = " <<<"$probe" | sed 's/.*(\(.*\))$/\1/')
        need "Start / Stop automation $([ "$kind" = stepped ] && echo steps || echo slopes)"
    fi

    stop=$(sed -n "s/^$format ramp 0 to 1 over 2 s: stop begins at \([0-9.]*\) s$/\1/p" <<<"$probe")
    if [ -n "$stop" ]; then
        need "stops the audio at $(printf '%.1f' "$stop") s"
    else
        echo "$format: the probe measured no stop on the 0 to 1 lane"
        fail=1
    fi

    # Release points: how far the first sample of the restart lies from one sample
    # after the point, negative when early.
    shifts=$(sed -n "s/^$format step at \([0-9]*\) (offset [0-9]* in its block): release heard from \([0-9]*\) .*/\1 \2/p" <<<"$probe" \
             | awk '{ print $2 - 1 - $1 }' | sort -n)
    if [ -n "$shifts" ]; then
        earliest=$(head -n 1 <<<"$shifts") latest=$(tail -n 1 <<<"$shifts")
        if [ "$earliest" -lt 0 ] && [ "$latest" -gt 0 ]; then
            need "from $((-earliest)) samples early to $latest samples late"
        elif [ "$earliest" -ge 0 ]; then
            need "from $earliest to $latest samples late"
        else
            need "from $((-latest)) to $((-earliest)) samples early"
        fi
    else
        echo "$format: the probe timed no release point"
        fail=1
    fi

done
[ $fail -eq 0 ] && echo "the README's Ardour $version row says what was measured"
exit $fail
