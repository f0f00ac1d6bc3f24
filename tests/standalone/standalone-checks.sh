#!/usr/bin/env bash
# The Standalone program as a musician meets it, run for real:
#   no-display   --help and --version answer without a display; started without one
#                (no DISPLAY, or one nobody serves) it says so in one line and fails;
#   screens      on a virtual 1366x768 laptop screen the whole window, title bar and
#                Options button included, is on screen; on 1920x1080 it keeps its usual
#                size;
#   jack         on a JACK server's dummy backend it picks JACK by itself and a sine
#                sent into its inputs comes back from its outputs.
#
#   standalone-checks.sh CHECK PROGRAM [JACK_PROBE]
#
# Exits 77 (skipped) when what a check needs (Xvfb and xwininfo, jackd) is not installed.
set -uo pipefail

check=$1 program=$2 probe=${3:-}
scratch=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$scratch"
}
trap cleanup EXIT

# Its settings file goes to a home of its own, never the user's.
export HOME=$scratch/home
mkdir -p "$HOME"

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "skipped: $*"; exit 77; }
need() { local tool; for tool; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done; }

# Starts a virtual X server with one screen of the given size on a free display; sets
# `display`.
start_screen() {
    local size=$1 n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -nolisten tcp -screen 0 "${size}x24" >"$scratch/xvfb-$n.log" 2>&1 &
        pids+=($!)
        for _ in $(seq 100); do
            [ -e "/tmp/.X11-unix/X$n" ] && { display=:$n; return 0; }
            sleep 0.1
        done
        fail "Xvfb did not start on :$n"; cat "$scratch/xvfb-$n.log"; return 1
    done
    fail "no free display number"; return 1
}

# Prints the program's top-level window geometry as "W H X Y" once it has settled: the
# window is mapped small first, then given its size, which is never narrower than the
# editor's minimum (428).
window_geometry() {
    local line previous=""
    for _ in $(seq 60); do
        line=$(DISPLAY=$display xwininfo -root -children 2>/dev/null | grep -m1 '"SPINbrake": (')
        if [[ "$line" =~ ([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+) ]]; then
            line="${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
            if [ "$line" = "$previous" ] && [ "${BASH_REMATCH[1]}" -ge 428 ]; then
                echo "$line"
                return 0
            fi
            previous=$line
        fi
        sleep 0.5
    done
    return 1
}

# Runs the program and checks it fails with exactly one line on stderr naming the display.
expect_no_display() {
    local what=$1; shift
    local status
    "$@" >"$scratch/out" 2>"$scratch/err"
    status=$?
    if [ "$status" -ne 0 ] && [ "$status" -lt 128 ] && [ "$(wc -l <"$scratch/err")" -eq 1 ] &&
        grep -q 'no display' "$scratch/err" && [ ! -s "$scratch/out" ]; then
        pass "$what: exit $status, $(cat "$scratch/err")"
    else
        fail "$what: exit $status, stderr: $(cat "$scratch/err"), stdout: $(cat "$scratch/out")"
    fi
}

case $check in
no-display)
    for option in --version --help; do
        if out=$(env -u DISPLAY timeout 20 "$program" "$option" 2>"$scratch/err") && [[ "$out" == SPINbrake\ * ]]; then
            pass "$option without a display: $(head -n 1 <<<"$out")"
        else
            fail "$option without a display: exit $?, $(cat "$scratch/err")"
        fi
    done
    expect_no_display "no DISPLAY" env -u DISPLAY timeout 20 "$program"
    # A display nobody serves (display numbers this high are not used by anything).
    expect_no_display "a dead display" env DISPLAY=:9731 timeout 20 "$program"
    ;;

screens)
    need Xvfb xwininfo
    for screen in 1366x768 1920x1080; do
        start_screen "$screen" || continue
        DISPLAY=$display "$program" >"$scratch/app.log" 2>&1 &
        app=$!
        pids+=("$app")
        if ! read -r w h x y < <(window_geometry); then
            fail "$screen: no window appeared"; cat "$scratch/app.log"; continue
        fi
        sw=${screen%x*} sh=${screen#*x}
        if [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$sw" ] && [ $((y + h)) -le "$sh" ]; then
            pass "$screen: the window, ${w}x${h} at +$x+$y, is on screen"
        else
            fail "$screen: the window, ${w}x${h} at +$x+$y, is not inside the screen"
        fi
        # Where the screen holds it, the editor keeps its usual 642 x 882 under the
        # window's title bar and status line.
        if [ "$screen" = 1920x1080 ]; then
            if [ "$w" -ge 642 ] && [ "$h" -ge 882 ]; then
                pass "$screen: the usual size is kept"
            else
                fail "$screen: ${w}x${h} is smaller than the usual 642x882"
            fi
        fi
        if [ -n "${SPINBRAKE_SCREENSHOTS:-}" ] && command -v import >/dev/null; then
            DISPLAY=$display import -window root "$SPINBRAKE_SCREENSHOTS/standalone-$screen.png"
        fi
        kill "$app"; wait "$app" 2>/dev/null
    done
    ;;

jack)
    need Xvfb jackd
    [ -x "$probe" ] || skip "the JACK probe was not built (no JACK headers)"
    export JACK_DEFAULT_SERVER=spinbrake-check-$$
    jackd --no-realtime -d dummy -r 48000 -p 256 >"$scratch/jackd.log" 2>&1 &
    pids+=($!)
    start_screen 1920x1080 || exit 1
    # A user who has unmuted the input (with headphones on); no audio set up yet.
    mkdir -p "$HOME/.config"
    cat >"$HOME/.config/SPINbrake.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML
    sleep 1
    DISPLAY=$display "$program" >"$scratch/app.log" 2>&1 &
    pids+=($!)
    if "$probe" SPINbrake 30 >"$scratch/probe.log" 2>&1; then
        pass "audio goes through the effect over JACK:"; sed 's/^/    /' "$scratch/probe.log"
    else
        fail "JACK:"; cat "$scratch/probe.log" "$scratch/jackd.log" "$scratch/app.log"
    fi
    ;;

*)
    echo "unknown check: $check" >&2; exit 2 ;;
esac

[ "$failures" -eq 0 ]
