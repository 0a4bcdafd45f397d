#!/bin/sh
# Runs the LV2 bundle in jalv, the reference LV2 host, on a JACK server of its
# own with the dummy driver: the console host lists the controls it set and
# applies the bundle's preset, and jalv.gtk3 under Xvfb opens the plug-in's UI, embedded through suil, with
# control values given on its command line; the UI's window must match the
# editor drawn offscreen with the same values.
#
#   run.sh --snapshot-tool TOOL [--keep] BUNDLE.lv2
#
#   --snapshot-tool the project's editor renderer, called as
#                   `TOOL --snapshot FILE.png --set INDEX=VALUE ...`
#   --keep          keep the work directory (screenshots, logs)
#
# Exit code 0: all steps passed; 1: a step failed (a line starting with
# "FAIL" says why); 77: jalv or JACK is not installed; 2: bad usage.

set -eu

snapshot_tool=
keep=0
while [ $# -gt 1 ]; do
  case $1 in
    --snapshot-tool) snapshot_tool=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ] || [ -z "$snapshot_tool" ]; then
  sed -n '7,12p' "$0" >&2
  exit 2
fi
bundle=$1
uri=urn:quorvane:ensemble

for tool in jalv jalv.gtk3 jackd jack_wait; do
  command -v $tool >/dev/null 2>&1 || { echo "SKIP $tool is not installed (packages jalv, jackd2)"; exit 77; }
done
for tool in Xvfb xwininfo import convert compare; do
  command -v $tool >/dev/null 2>&1 ||
    { echo "FAIL $tool is missing (packages xvfb, x11-utils, imagemagick)"; exit 1; }
done
[ -f "$bundle/manifest.ttl" ] || { echo "FAIL no LV2 bundle at $bundle"; exit 1; }

failed=0
fail() { echo "FAIL $*"; failed=1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qe-jalv.XXXXXX")
jack_pid=
xvfb_pid=
jalv_pid=
. "$(dirname "$(realpath "$0")")/../stop.sh"
cleanup() {
  stop "$jalv_pid"
  stop "$jack_pid"
  stop "$xvfb_pid"
  if [ $keep = 1 ]; then echo "work directory kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A throw-away LV2 search path with the bundle alone, and a home of its own.
mkdir -p "$work/lv2" "$work/home"
cp -R "$bundle" "$work/lv2/"
export LV2_PATH="$work/lv2" HOME="$work/home"
# A JACK server of this run's own, without sound hardware.
export JACK_DEFAULT_SERVER="quorvane-$$" JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
jack_pid=$!
if ! jack_wait -w -t 10 >/dev/null 2>&1; then
  cat "$work/jackd.log"
  fail "the JACK server did not start"
  exit 1
fi

echo "== jalv (console)"
# jalv applies the controls, prints them and ends at the end of its input.
listing=$(jalv -c delay1=20 -c serialmod=0 "$uri" </dev/null 2>&1) || true
printf '%s\n' "$listing" | grep -E '^(Plugin|UI|Sample rate|[a-z0-9]+ = )' || true
for line in "Plugin: *$uri" "delay1 = 20.000000" "serialmod = 0.000000" "feedback1 = -70.000000" \
            "negdelay = 1.000000" "slowmod = 1.000000"; do
  printf '%s\n' "$listing" | grep -q "$line" || fail "jalv does not show \"$line\""
done

echo "== jalv (console): the default program's preset"
# Controls moved away from the defaults, then the bundle's preset applied:
# jalv lists it with its label and prints the controls it set.
preset=urn:quorvane:ensemble#default
listing=$(printf 'presets\npreset %s\ncontrols\n' "$preset" |
  jalv -c delay1=20 -c serialmod=0 -c randamt=40 "$uri" 2>&1) || true
printf '%s\n' "$listing" | grep -F "$preset" || true
printf '%s\n' "$listing" | grep -qF "$preset (Quorvane Ensemble)" ||
  fail "jalv does not list the preset $preset (Quorvane Ensemble)"
# What the last "controls" printed: the preset's values.
after=$(printf '%s\n' "$listing" | awk '/^> delay1 = / { block = "" } { block = block "\n" $0 } END { print block }')
for line in "delay1 = 12.500000" "serialmod = 1.000000" "randamt = 0.000000" "feedback1 = -70.000000" \
            "depth2 = 27.500000"; do
  printf '%s\n' "$after" | grep -q "$line" || fail "after the preset jalv does not show \"$line\""
done

echo "== jalv.gtk3 under Xvfb"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { fail "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
# 45 ms on Delay1 and the voices side by side: normalised 0.9 and 0.
jalv.gtk3 -c delay1=45 -c serialmod=0 "$uri" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
"$snapshot_tool" --snapshot "$work/snapshot.png" --set 0=0.9 --set 10=0 >"$work/snapshot.log" 2>&1 ||
  { cat "$work/snapshot.log"; fail "the snapshot tool failed"; exit 1; }

# The UI: a 600 x 100 window; its absolute position is the last pair of
# xwininfo's line ("600x100+X+Y  +X+Y").
position=
differing=
for _ in $(seq 40); do
  sleep 0.5
  kill -0 "$jalv_pid" 2>/dev/null || break
  position=$(xwininfo -root -tree 2>/dev/null |
    sed -n 's/.* 600x100+-\{0,1\}[0-9]*+-\{0,1\}[0-9]*  *+\([0-9]*\)+\([0-9]*\).*/\1 \2/p' | tail -n 1)
  [ -n "$position" ] || continue
  set -- $position
  import -window root "$work/screen.png" 2>/dev/null || continue
  convert "$work/screen.png" -crop "600x100+$1+$2" +repage "$work/ui.png"
  differing=$(compare -metric AE -fuzz 1% "$work/ui.png" "$work/snapshot.png" "$work/difference.png" 2>&1 || true)
  [ "$differing" = 0 ] && break
done
if [ -z "$position" ]; then
  tail -n 20 "$work/jalv.log"
  fail "no 600 x 100 UI window appeared"
else
  echo "UI window at $position: $differing of 60000 pixels differ from the offscreen editor"
  [ "$differing" = 0 ] || fail "the UI's window differs from the offscreen editor ($differing pixels)"
fi
kill -0 "$jalv_pid" 2>/dev/null || { tail -n 20 "$work/jalv.log"; fail "jalv.gtk3 ended early"; }

[ $failed = 0 ] && echo PASS
exit $failed
