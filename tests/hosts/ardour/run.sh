#!/bin/sh
# Runs a VST 2 module, the VST 3 bundle or the LV2 bundle in Ardour 7: the
# VST plug-in scanner (VST 2 and VST 3), a headless session that sets
# parameters and exports renders through the plug-in, and the GUI under Xvfb
# with the plug-in's window open.
#
#   run.sh [--render-check TOOL] [--snapshot-tool TOOL] [--keep] MODULE.so
#   run.sh [--render-check TOOL] [--snapshot-tool TOOL] [--keep] --vst3 BUNDLE.vst3
#   run.sh [--render-check TOOL] [--snapshot-tool TOOL] [--keep] --lv2 BUNDLE.lv2
#
#   --render-check  the render_check tool built beside this script
#                   (default: $QE_RENDER_CHECK)
#   --snapshot-tool the project's editor renderer, called as
#                   `TOOL --snapshot FILE.png`; without it the screenshot is
#                   only checked for a painted editor (default: $QE_SNAPSHOT_TOOL)
#   --keep          keep the work directory (sessions, renders, screenshots, logs)
#   --vst3          the plug-in is a VST 3 bundle, found in a folder on
#                   Ardour's VST 3 path
#   --lv2           the plug-in is an LV2 bundle, found through LV2_PATH
#
# Exit code 0: all steps passed; 1: a step failed (a line starting with
# "FAIL" says why); 77: Ardour is not installed; 2: bad usage.

set -eu

here=$(cd "$(dirname "$0")" && pwd)
render_check=${QE_RENDER_CHECK:-}
snapshot_tool=${QE_SNAPSHOT_TOOL:-}
keep=0
format=LXVST
saved_settings=
while [ $# -gt 1 ]; do
  case $1 in
    --render-check) render_check=$2; shift 2 ;;
    --snapshot-tool) snapshot_tool=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --vst3) format=VST3; shift ;;
    --lv2) format=LV2; shift ;;
    *) break ;;
  esac
done
if [ $# -ne 1 ]; then
  sed -n '7,22p' "$0" >&2
  exit 2
fi
module=$1

ardour_lib=/usr/lib/ardour7
scanner=$ardour_lib/ardour-vst-scanner
[ $format = VST3 ] && scanner=$ardour_lib/ardour-vst3-scanner
if ! command -v ardour7-lua >/dev/null 2>&1 || [ ! -x "$scanner" ]; then
  echo "SKIP Ardour 7 is not installed (ardour7-lua, $scanner)"
  exit 77
fi

started=$(date +%s)
failed=0
step() { echo "== $* ($(( $(date +%s) - started )) s)"; }
fail() { echo "FAIL $*"; failed=1; }
# Stops the run: a later step needs what this one did not produce.
die() { echo "FAIL $*"; failed=1; finish; }

case $module in /*) ;; *) module=$(pwd)/$module ;; esac
if [ $format = LV2 ]; then
  [ -f "$module/manifest.ttl" ] || { echo "FAIL no LV2 bundle at $module"; exit 1; }
elif [ $format = VST3 ]; then
  [ -f "$module/Contents/x86_64-linux/QuorvaneEnsemble.so" ] ||
    { echo "FAIL no VST 3 bundle at $module"; exit 1; }
else
  [ -f "$module" ] || { echo "FAIL no module at $module"; exit 1; }
fi
[ -n "$render_check" ] && [ -x "$render_check" ] ||
  { echo "FAIL no render_check tool (--render-check or QE_RENDER_CHECK)"; exit 1; }
for tool in Xvfb ardour import xdotool xwininfo compare convert; do
  command -v $tool >/dev/null 2>&1 ||
    { echo "FAIL $tool is missing (packages xvfb, imagemagick, xdotool, x11-utils)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qe-ardour.XXXXXX")
xvfb_pid=
ardour_pid=
cleanup() {
  [ -n "$ardour_pid" ] && kill "$ardour_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ $keep = 1 ]; then echo "work directory kept: $work"; else rm -rf "$work"; fi
}
finish() {
  trap - EXIT
  cleanup
  step "done: $(basename "$module")"
  if [ $failed = 0 ]; then echo "PASS"; exit 0; fi
  exit 1
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A throw-away home: Ardour keeps its configuration, scan cache and export
# presets there.
export HOME="$work/home"
mkdir -p "$HOME/.config/ardour7/export" "$HOME/.local/share"
# On a processor with AVX-512F, Ardour 7.3 mixes with its AVX-512F routines,
# and its exports then corrupt its heap: it aborts or crashes in about half of
# the headless sessions, also with no plug-in on the track. ARDOUR_FPU_FLAGS
# replaces what Ardour detects (bits: flush-to-zero 1, denormals-are-zero 2,
# SSE 4, SSE2 8, AVX 16, NEON 32, FMA 64, AVX-512F 128): here the features
# that /proc/cpuinfo lists, but AVX-512F.
if [ -z "${ARDOUR_FPU_FLAGS:-}" ] && grep -q '^flags.* avx512f' /proc/cpuinfo 2>/dev/null; then
  cpu_flags=$(grep -m 1 '^flags' /proc/cpuinfo)
  has() { case " ${cpu_flags#*:} " in *" $1 "*) return 0 ;; esac; return 1; }
  fpu=0
  has sse && fpu=$((fpu | 1 | 4))
  has sse2 && fpu=$((fpu | 2 | 8))
  has avx && fpu=$((fpu | 16))
  has avx && has fma && fpu=$((fpu | 64))
  export ARDOUR_FPU_FLAGS=$fpu
  echo "Ardour runs without its AVX-512F routines (ARDOUR_FPU_FLAGS=$fpu)"
fi
# Ardour lists a plug-in that answers no effect name under its file name; a
# private copy keeps that name the same for every module under test, and
# keeps other modules of the build directory out of Ardour's search path.
plugin_name=QuorvaneEnsemble
vst_dir="$work/vst"
mkdir -p "$vst_dir"
if [ $format = LV2 ]; then
  # A throw-away LV2 search path with the bundle alone; the VST path stays empty.
  plugin_name="Quorvane Ensemble"
  # Left set in the saved session: the GUI run then shows that Ardour hands
  # the restored control values to the UI (normalised values, by index).
  saved_settings="0=0.9 10=0 9=0.8 3=0.7"
  mkdir -p "$work/lv2"
  cp -R "$module" "$work/lv2/"
  export LV2_PATH="$work/lv2"
elif [ $format = VST3 ]; then
  # A throw-away folder on Ardour's VST 3 path with the bundle alone. The
  # host looks a plug-in up by its class name.
  plugin_name="Quorvane Ensemble"
  # Left set in the saved session for the GUI run, as for LV2: the restored
  # state reaches the editor (plain values; the switch as its step).
  saved_settings="0=0.9 10=0 9=0.8 3=0.7"
  vst3_dir="$work/vst3"
  mkdir -p "$vst3_dir"
  cp -R "$module" "$vst3_dir/"
  plugin="$vst3_dir/$(basename "$module")"
  export VST3_PATH="$vst3_dir"
  # Ardour trusts its scan cache only for a module older than the cache file.
  touch -d "@$(( $(date +%s) - 5 ))" "$plugin/Contents/x86_64-linux/QuorvaneEnsemble.so"
else
  plugin="$vst_dir/$plugin_name.so"
  cp "$module" "$plugin"
  # Ardour trusts its scan cache only for a module older than the cache file.
  touch -d "@$(( $(date +%s) - 5 ))" "$plugin"
fi

vst3_option=
[ $format = VST3 ] && vst3_option="    <Option name=\"plugin-path-vst3\" value=\"$vst3_dir\"/>"
rate=48000
preset_id=5d0a1c2e-9f7b-4e31-8a6d-2c4b7e9f1a03
# The search path for the plug-in, and an engine that starts unattended on
# the dummy backend (the GUI run needs both; the headless runs read the path).
cat >"$HOME/.config/ardour7/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-lxvst" value="$vst_dir"/>
$vst3_option
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="$rate" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" input-channels="0" output-channels="0" active="1" use-buffered-io="0" midi-option="" lru="1"/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
# Renders as 32-bit float WAV, with no dither: the stock "wav" preset is
# 16-bit with shaped dither.
cat >"$HOME/.config/ardour7/export/quorvane-float32.preset" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset_id" name="Quorvane float32">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF

# --- 1. scanner -------------------------------------------------------------
# Ardour finds LV2 plug-ins through lilv at start; only VST 2 needs the scanner.
if [ $format = LXVST ]; then
step "scan $(basename "$module")"
if ! LD_LIBRARY_PATH=$ardour_lib "$scanner" -f "$plugin" >"$work/scan.log" 2>&1; then
  cat "$work/scan.log"
  die "Ardour's VST scanner failed on the module"
fi
cat "$work/scan.log"
cache="$HOME/.cache/ardour7/vst/$(printf %s "$plugin" | sha1sum | cut -d' ' -f1)-x64.v2i"
[ -f "$cache" ] || die "the scanner wrote no cache file ($cache)"
info=$(grep '<VST2Info ' "$cache") || die "the scan cache holds no plug-in record"
echo "$info"
attribute() { printf '%s\n' "$info" | sed -n "s/.* $1=\"\\([^\"]*\\)\".*/\\1/p"; }
for expected in id=1380860483 n_inputs=2 n_outputs=2 can_process_replace=1 has_editor=1 \
                n_midi_inputs=0 is_instrument=0 name=$plugin_name; do
  key=${expected%%=*}
  value=$(attribute "$key")
  [ "$value" = "${expected#*=}" ] ||
    fail "the scanner records $key=\"$value\", expected \"${expected#*=}\""
done
fi

if [ $format = VST3 ]; then
step "scan $(basename "$module")"
if ! LD_LIBRARY_PATH=$ardour_lib "$scanner" -v -f "$plugin" >"$work/scan.log" 2>&1; then
  cat "$work/scan.log"
  die "Ardour's VST 3 scanner failed on the bundle"
fi
cat "$work/scan.log"
# Named by the module's path inside the bundle.
cache="$HOME/.cache/ardour7/vst/$(printf %s "$plugin/Contents/x86_64-linux/QuorvaneEnsemble.so" | sha1sum | cut -d' ' -f1).v3i"
[ -f "$cache" ] || die "the scanner wrote no cache file ($cache)"
info=$(grep '<VST3Info ' "$cache") || die "the scan cache holds no plug-in record"
echo "$info"
attribute() { printf '%s\n' "$info" | sed -n "s/.* $1=\"\([^\"]*\)\".*/\1/p"; }
for expected in "name=$plugin_name" vendor=Quorvane category=Fx\|Modulation n_inputs=2 n_outputs=2 \
                n_aux_inputs=0 n_midi_inputs=0 n_midi_outputs=0; do
  key=${expected%%=*}
  value=$(attribute "$key")
  [ "$value" = "${expected#*=}" ] ||
    fail "the scanner records $key=\"$value\", expected \"${expected#*=}\""
done
fi

# --- 2. headless session ------------------------------------------------------
step "headless session"
input="$work/input.wav"
input_log=$("$render_check" input "$input" $rate) || die "cannot write the test input"
echo "$input_log"
frames=$(printf '%s\n' "$input_log" | sed -n 's/^input .*: \([0-9]*\) frames.*/\1/p')
session="$work/session"
for attempt in 1 2 3; do
  rm -rf "$session"
  status=0
  ardour7-lua "$here/record.lua" "$session" test $rate "$frames" >"$work/record.log" 2>&1 ||
    status=$?
  [ $status = 3 ] || break
  grep '^QE split' "$work/record.log"
done
[ $status = 0 ] || { cat "$work/record.log"; die "recording the take failed (exit code $status)"; }
grep '^QE \|^FAIL' "$work/record.log" || true
takes=$(sed -n 's/^QE take //p' "$work/record.log")
take_left=$(printf '%s\n' "$takes" | sed -n 1p)
take_right=$(printf '%s\n' "$takes" | sed -n 2p)
[ -f "$take_left" ] && [ -f "$take_right" ] || die "the recorded take has no two source files"
"$render_check" take "$input" "$take_left" "$take_right" || die "cannot write the input into the take"

# Ardour 7.3's export now and then frees a bad pointer as it finishes a file
# (an abort or a segmentation fault inside ExportHandler::finish_timespan,
# seen with every plug-in format). The session is saved only at the end, so a
# run killed by a signal before it finished is tried again from the same
# session, at most three times; a crash of the plug-in's own would recur.
for attempt in 1 2 3; do
  rm -rf "$work/renders"
  mkdir -p "$work/renders"
  status=0
  ardour7-lua "$here/session.lua" "$session" test "$plugin_name" "$work/renders" "$preset_id" \
    "$frames" $format "$saved_settings" >"$work/session.log" 2>&1 || status=$?
  [ $status -ge 128 ] && ! grep -q '^QE ids ' "$work/session.log" || break
  echo "the headless session ended by signal $((status - 128)) (attempt $attempt): $(tail -n 1 "$work/session.log")"
done
grep '^QE \|^FAIL\|^Error' "$work/session.log" || true
# The same fault of Ardour's, once the session is saved (while it closes):
# what was to be checked is done and stored; the exit code says no more.
if [ $status -ge 128 ] && grep -q '^QE saved' "$work/session.log" && ! grep -q '^FAIL' "$work/session.log"; then
  echo "Ardour ended by signal $((status - 128)) while closing the saved session: $(tail -n 1 "$work/session.log")"
  status=0
fi
[ $status = 0 ] || fail "the headless session reported failures (exit code $status)"
grep -q '^QE ids ' "$work/session.log" || die "the headless session did not finish"
if [ $format = LV2 ]; then
  # Ardour keeps the plug-in's state (all programs) beside the session, and
  # the GUI run below restores it.
  states=$(grep -l 'urn:quorvane:ensemble#programs' "$session"/plugins/*/state*/state.ttl 2>/dev/null || true)
  [ -n "$states" ] || fail "the saved session holds no state of the plug-in"
  echo "saved state: $(printf '%s\n' "$states" | wc -l) file(s) with the program record"
fi

renders=$(grep '^QE render ' "$work/session.log" | sed 's/^QE render //')
[ -n "$renders" ] || fail "no render was exported"
printf '%s\n' "$renders" | while read -r name file check args; do
  echo "-- render $name: $check $args"
  # shellcheck disable=SC2086 # the check's arguments are words
  "$render_check" "$check" "$input" "$file" $args || echo "render-failed" >>"$work/render-failures"
done
[ -f "$work/render-failures" ] && fail "$(wc -l <"$work/render-failures") render(s) failed their check"

# The saved session, loaded again: the plug-in's state restores what was set.
if [ $format = VST3 ]; then
  step "saved session restored"
  status=0
  ardour7-lua "$here/restore.lua" "$session" test "$saved_settings" \
    "0.25 0.75 0.2 0.15 0.15 0.55 0.3 0.25 0.5 0.5 1 0 0 1" >"$work/restore.log" 2>&1 || status=$?
  grep '^QE \|^FAIL' "$work/restore.log" || true
  [ $status = 0 ] || fail "the saved session did not restore the parameters (exit code $status)"
fi

# --- 3. GUI under Xvfb ----------------------------------------------------------
step "GUI under Xvfb"
set -- $(sed -n 's/^QE ids //p' "$work/session.log")
route_id=$1
processor_id=$2
# The window state of the plug-in's editor, open at load.
ardour_file="$session/test.ardour"
window="<Extra><UI><Window name=\"P-$route_id-$processor_id\" visible=\"1\" x-off=\"0\" y-off=\"0\" x-size=\"640\" y-size=\"480\"/></UI></Extra>"
# Ardour reads the session's first Extra node only: into that one, if the
# export already made it.
if grep -q '<Extra>' "$ardour_file"; then
  window=${window#<Extra>}
  window=${window%</Extra>}
  sed -i "0,/<Extra>/s|<Extra>|<Extra>$window|" "$ardour_file"
else
  sed -i "s|</Session>|$window</Session>|" "$ardour_file"
fi
grep -q "P-$route_id-$processor_id" "$ardour_file" || die "cannot add the window state to the session"
# Ardour's first-run wizard is skipped once this marker exists.
: >"$HOME/.config/ardour7/.a7"

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || die "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

ardour -a -n "$ardour_file" >"$work/ardour.log" 2>&1 &
ardour_pid=$!

# The editor: a 600 x 100 window inside the plug-in's window. Its absolute
# position is the last pair of xwininfo's line ("600x100+X+Y  +X+Y").
editor_position() {
  xwininfo -root -tree 2>/dev/null |
    sed -n 's/.* 600x100+-\{0,1\}[0-9]*+-\{0,1\}[0-9]*  *+\([0-9]*\)+\([0-9]*\).*/\1 \2/p' |
    head -n 1
}
position=
for _ in $(seq 120); do
  kill -0 "$ardour_pid" 2>/dev/null || break
  position=$(editor_position)
  [ -n "$position" ] && break
  sleep 0.5
done
if [ -z "$position" ]; then
  import -window root "$work/screen.png" 2>/dev/null || true
  tail -n 30 "$work/ardour.log"
  die "no 600 x 100 editor window appeared (screenshot in the work directory with --keep)"
fi
if [ -n "$snapshot_tool" ]; then
  set --
  for setting in $saved_settings; do set -- "$@" --set "$setting"; done
  "$snapshot_tool" --snapshot "$work/snapshot.png" "$@" >"$work/snapshot.log" 2>&1 ||
    { cat "$work/snapshot.log"; fail "the snapshot tool failed"; snapshot_tool=; }
else
  echo "no snapshot tool given: the editor's pixels are only checked for a painted picture"
fi
# Ardour places the window after it appears, and the editor paints at its
# idle calls: shoot until the picture is there, at most 5 times.
differing=
for attempt in 1 2 3 4 5; do
  sleep 1
  position=$(editor_position)
  [ -n "$position" ] || die "the editor window went away"
  set -- $position
  editor_x=$1
  editor_y=$2
  import -window root "$work/screen.png" || die "cannot take a screenshot"
  convert "$work/screen.png" -crop "600x100+$editor_x+$editor_y" +repage "$work/editor.png"
  colours=$(convert "$work/editor.png" -format '%k' info:)
  if [ -n "$snapshot_tool" ]; then
    # Pixels that differ by more than 1 % in a channel.
    differing=$(compare -metric AE -fuzz 1% "$work/editor.png" "$work/snapshot.png" \
      "$work/difference.png" 2>&1 || true)
    [ "$differing" = 0 ] && break
  elif [ "$colours" -ge 8 ]; then
    break
  fi
done
echo "editor region at $editor_x,$editor_y: $colours colours after $attempt screenshot(s)"
[ "$colours" -ge 8 ] || fail "the editor's region is not painted ($colours colours)"
if [ -n "$snapshot_tool" ]; then
  echo "editor region against the offscreen snapshot: $differing of 60000 pixels differ"
  case $differing in
    0) ;;
    ''|*[!0-9]*) fail "cannot compare the screenshot with the snapshot: $differing" ;;
    *) fail "$differing of the editor's 60000 pixels differ from the offscreen snapshot" ;;
  esac
fi

# Quit as a user would; the session is unchanged, so Ardour asks nothing.
xdotool key --clearmodifiers ctrl+q 2>/dev/null || true
status=
for _ in $(seq 60); do
  if ! kill -0 "$ardour_pid" 2>/dev/null; then
    wait "$ardour_pid" && status=0 || status=$?
    break
  fi
  sleep 0.5
done
if [ -z "$status" ]; then
  import -window root "$work/quit.png" 2>/dev/null || true
  fail "Ardour did not quit within 30 s"
elif [ "$status" != 0 ]; then
  tail -n 30 "$work/ardour.log"
  fail "Ardour exited with status $status"
fi
ardour_pid=
if grep -i -E 'segmentation|crash|backtrace|signal [0-9]' "$work/ardour.log"; then
  fail "Ardour's log reports a crash"
fi

finish
