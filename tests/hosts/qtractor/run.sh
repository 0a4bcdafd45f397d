#!/bin/sh
# Runs the CLAP plug-in in Qtractor, a real CLAP host, under Xvfb on a JACK
# server of its own with the dummy driver:
#   - Qtractor's scanner lists the plug-in;
#   - a session whose track plays a noise file through the plug-in, with the
#     plug-in's state in it, is exported and compared with quorvane-render's
#     output for the same settings (all but Qtractor's ramp of the first and
#     last block);
#   - the plug-in's editor opens in Qtractor's window and shows those settings;
#   - the session saved again holds the very state it was opened with, which
#     came back through the state extension.
# Qtractor's engine needs an ALSA sequencer; where the machine has none
# (/dev/snd/seq), the stand-in given is preloaded into Qtractor.
#
#   run.sh --renderer TOOL --seq-stand-in LIB.so [--keep] QuorvaneEnsemble.clap
#
#   --renderer      quorvane-render, for the reference output and the editor snapshot
#   --seq-stand-in  the preloadable sequencer stand-in
#   --keep          keep the work directory (session, files, screenshots, logs)
#
# Exit code 0: all steps passed; 1: a step failed (a line starting with
# "FAIL" says why); 77: Qtractor or JACK is not installed; 2: bad usage.

set -eu

renderer=
stand_in=
keep=0
while [ $# -gt 1 ]; do
  case $1 in
    --renderer) renderer=$2; shift 2 ;;
    --seq-stand-in) stand_in=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ] || [ -z "$renderer" ] || [ -z "$stand_in" ]; then
  sed -n '15,19p' "$0" >&2
  exit 2
fi
clap=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan

for tool in qtractor jackd jack_wait; do
  command -v $tool >/dev/null 2>&1 || { echo "SKIP $tool is not installed (packages qtractor, jackd2)"; exit 77; }
done
[ -x "$scanner" ] || { echo "SKIP no Qtractor plug-in scanner at $scanner"; exit 77; }
for tool in Xvfb xdotool xwininfo import convert compare sox python3; do
  command -v $tool >/dev/null 2>&1 ||
    { echo "FAIL $tool is missing (packages xvfb, xdotool, x11-utils, imagemagick, sox, python3)"; exit 1; }
done
[ -f "$clap" ] || { echo "FAIL no plug-in at $clap"; exit 1; }

failed=0
fail() { echo "FAIL $*"; failed=1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qe-qtractor.XXXXXX")
jack_pid=
xvfb_pid=
qtractor_pid=
. "$here/../stop.sh"
cleanup() {
  [ -z "$qtractor_pid" ] || kill -9 "$qtractor_pid" 2>/dev/null || true
  stop "$jack_pid"
  stop "$xvfb_pid"
  if [ $keep = 1 ]; then echo "work directory kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

echo "== scanner"
listing=$(printf 'CLAP:%s\n' "$clap" | "$scanner" 2>/dev/null || true)
echo "$listing"
case $listing in
  "CLAP|Quorvane Ensemble|2:2|0:0|14:0|GUI,EXT,RT|$clap|0|"*) ;;
  *) fail "the scanner does not list one stereo plug-in with 14 parameters and an editor" ;;
esac

# The session: two seconds of noise through the plug-in, with settings of its
# own in program 0 (normalised, in parameter order).
values=0.9,0.3,0.5,0.8,0.4,0.2,0.7,0.3,0.4,0.8,0,0,0,1
frames=96000
session=$work/session
mkdir -p "$session" "$work/home/.config/rncbc.org"
sox -n -r 48000 -c 2 -b 32 -e floating-point "$session/in.wav" synth 2 whitenoise vol 0.5
python3 "$here/make_session.py" "$session/clap.qtr" "$work/state.bin" "$clap" in.wav $frames $values
# Exports as 32-bit float WAV files.
cat >"$work/home/.config/rncbc.org/Qtractor.conf" <<EOF
[Options]
Audio\\ExportExt=wav
Audio\\ExportType=0
Audio\\ExportFormat=3
EOF

export HOME="$work/home" XDG_RUNTIME_DIR="$work/home"
# A JACK server of this run's own, without sound hardware.
export JACK_DEFAULT_SERVER="quorvane-clap-$$" JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
jack_pid=$!
if ! jack_wait -w -t 10 >/dev/null 2>&1; then
  cat "$work/jackd.log"
  fail "the JACK server did not start"
  exit 1
fi
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { fail "Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

preload=
[ -e /dev/snd/seq ] || preload=$(realpath "$stand_in")
echo "== Qtractor${preload:+ (with the ALSA sequencer stand-in)}"
LD_PRELOAD=$preload qtractor "$session/clap.qtr" >"$work/qtractor.log" 2>&1 &
qtractor_pid=$!

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  tries=$1
  shift
  while [ "$tries" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$qtractor_pid" 2>/dev/null || return 1
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}
window_named() { xdotool search --name "$1" | head -n 1; }
has_window() { [ -n "$(window_named "$1")" ]; }
screenshot() { import -window root "$work/screen.png"; }

if ! wait_for 300 has_window 'clap.qtr'; then
  tail -n 20 "$work/qtractor.log"
  fail "Qtractor did not open the session"
  exit 1
fi
main=$(window_named 'clap.qtr')
sleep 2  # the session's plug-ins and clips settle

echo "== export"
# Track > Export Tracks > Audio..., with the keyboard: the menu's last item
# that can be chosen is Export Tracks, whose first entry is Audio.
xdotool windowfocus "$main"
xdotool key alt+t
sleep 0.5
xdotool key Up Right Return
if ! wait_for 50 has_window 'Export Audio'; then
  screenshot
  fail "no export dialog"
  exit 1
fi
dialog=$(window_named 'Export Audio')
eval "$(xdotool getwindowgeometry --shell "$dialog")"
# The outputs list fills the right half; its first entry is the Master bus.
xdotool mousemove --window "$dialog" $((WIDTH * 56 / 100)) $((HEIGHT * 39 / 100)) click 1
sleep 0.3
xdotool windowfocus "$dialog"
xdotool key Return
export_file=$session/clap-export-1.wav
exported() { [ -s "$export_file" ] && ! has_window 'Export Audio'; }
if ! wait_for 300 exported; then
  screenshot
  fail "Qtractor did not export $export_file"
else
  sleep 0.5
  set --
  for value in $(echo $values | tr , ' '); do set -- "$@" --set "$(($# / 2))=$value"; done
  "$renderer" -q --float --tail 0 "$@" "$session/in.wav" "$work/render.wav"
  python3 "$here/compare_export.py" "$export_file" "$work/render.wav" $frames ||
    fail "Qtractor's export differs from quorvane-render's output"
  soxi "$export_file" | grep -q 'Sample Encoding: 32-bit Floating Point' ||
    fail "the export is not in 32-bit float"
fi

echo "== editor"
# A double click on the plug-in in the track's plug-in list opens its editor.
xdotool mousemove --window "$main" 184 179 click --repeat 2 --delay 80 1
editor_shown() { xwininfo -root -tree | grep -q ' 600x100+'; }
if ! wait_for 50 editor_shown; then
  screenshot
  fail "the plug-in's editor did not open"
else
  set --
  for value in $(echo $values | tr , ' '); do set -- "$@" --set "$(($# / 2))=$value"; done
  "$renderer" --snapshot "$work/snapshot.png" "$@" >/dev/null
  differing=
  for _ in $(seq 20); do
    position=$(xwininfo -root -tree |
      sed -n 's/.* 600x100+-\{0,1\}[0-9]*+-\{0,1\}[0-9]*  *+\([0-9]*\)+\([0-9]*\).*/\1 \2/p' | tail -n 1)
    screenshot
    set -- $position
    convert "$work/screen.png" -crop "600x100+$1+$2" +repage "$work/editor.png"
    differing=$(compare -metric AE "$work/editor.png" "$work/snapshot.png" "$work/difference.png" 2>&1 || true)
    [ "$differing" = 0 ] && break
    sleep 0.2
  done
  echo "editor at $position: $differing of 60000 pixels differ from the settings drawn offscreen"
  [ "$differing" = 0 ] || fail "the editor in Qtractor does not show the session's settings"
fi

echo "== save"
before=$(stat -c %Y "$session/clap.qtr")
sleep 1
xdotool windowfocus "$main"
xdotool key ctrl+s
saved() { [ "$(stat -c %Y "$session/clap.qtr")" != "$before" ]; }
if ! wait_for 100 saved; then
  fail "Qtractor did not save the session"
else
  sleep 0.5
  python3 "$here/make_session.py" --state-of "$session/clap.qtr" "$work/saved.bin" &&
    cmp "$work/saved.bin" "$work/state.bin" ||
    fail "the saved session does not hold the state it was opened with"
  echo "the saved session holds the $(stat -c %s "$work/saved.bin")-byte state it was opened with"
fi

kill -0 "$qtractor_pid" 2>/dev/null || { tail -n 20 "$work/qtractor.log"; fail "Qtractor ended early"; }
[ $failed = 0 ] && echo PASS
exit $failed
