#!/usr/bin/env bash
# qtractor-scan.sh PATH/SPINbrake.clap NAME
#   Loads the CLAP with Qtractor's own plug-in scanner, the program Qtractor runs to
#   list a plug-in before it offers it (Debian's qtractor package), and checks what it
#   lists: one stereo effect called NAME, without MIDI, with three parameters.
#   Exits 77 (skipped) where Qtractor is not installed.
set -euo pipefail
clap=$1 name=$2

scanner=""
for candidate in /usr/lib/*/qtractor/qtractor_plugin_scan /usr/lib/qtractor/qtractor_plugin_scan; do
    [ -x "$candidate" ] && scanner=$candidate && break
done
if [ -z "$scanner" ]; then
    echo "qtractor is not installed: Qtractor scan skipped"
    exit 77
fi

# The scanner reads TYPE:PATH lines and prints one line per plug-in:
# TYPE|NAME|audio ins:outs|MIDI ins:outs|parameters in:out|flags|PATH|...
listed=$(printf 'CLAP:%s\n' "$(realpath "$clap")" | HOME=$(mktemp -d) timeout 120 "$scanner" 2>&1 || true)
echo "Qtractor's scanner lists:"
echo "$listed"

line=$(grep '^CLAP|' <<<"$listed" || true)
if [ "$(grep -c . <<<"$line")" -ne 1 ]; then
    echo "expected exactly one CLAP plug-in"
    exit 1
fi

IFS='|' read -r -a fields <<<"$line"
fail=0
expect() {   # expect WHAT ACTUAL WANTED
    if [ "$2" != "$3" ]; then
        echo "$1: '$2', expected '$3'"
        fail=1
    fi
}
expect "name" "${fields[1]}" "$name"
expect "audio ins:outs" "${fields[2]}" "2:2"
expect "MIDI ins:outs" "${fields[3]}" "0:0"
expect "parameters in:out" "${fields[4]}" "3:0"
exit $fail
