#!/bin/sh
# Checks the built LV2 bundle with the LV2 tools Debian offers:
#   check_bundle.sh validate BUNDLE   the Turtle files against the LV2 schemas
#   check_bundle.sh lv2info BUNDLE    what lilv's lv2info lists: ports, ranges, units
#   check_bundle.sh dsp-links BINARY  the DSP needs no window system or drawing library
#   check_bundle.sh gstreamer BUNDLE  GStreamer's lv2 element offers it as a stereo filter and runs it
# Exit code 0: passed; 1: failed (a line starting with FAIL says why); 77: the tool is missing.
set -eu

uri=urn:quorvane:ensemble
failed=0
fail() { echo "FAIL $*"; failed=1; }
need() { command -v "$1" >/dev/null 2>&1 || { echo "SKIP $1 is not installed ($2)"; exit 77; }; }

case ${1:-} in
validate)
  bundle=$2
  # lv2_validate checks against every LV2 schema; sord_validate alone would
  # only check the files against each other.
  need lv2_validate lv2-dev
  need sord_validate sordi
  output=$(lv2_validate "$bundle/manifest.ttl" "$bundle/quorvane-ensemble.ttl" "$bundle/presets.ttl" 2>&1) ||
    fail "lv2_validate failed"
  echo "$output"
  printf '%s\n' "$output" | grep -q '^Found 0 errors' || fail "lv2_validate found errors"
  printf '%s\n' "$output" | grep -i 'warn' | grep -v 'Skipping file' && fail "lv2_validate warns"
  ;;
lv2info)
  bundle=$2
  need lv2info lilv-utils
  # The bundle's folder first; the LV2 specifications for the class names.
  path="$(dirname "$bundle"):/usr/lib/lv2"
  listing=$(LV2_PATH=$path lv2info "$uri" 2>&1) || { echo "$listing"; fail "lv2info failed"; exit 1; }
  echo "$listing"
  for line in "Name: *Quorvane Ensemble" "Class: *Chorus Plugin" "Has latency: *no" \
              "Optional Features: *http://lv2plug.in/ns/lv2core#hardRTCapable" \
              "Class: *http://lv2plug.in/ns/extensions/ui#X11UI" \
              "Extension Data: *http://lv2plug.in/ns/ext/state#interface"; do
    printf '%s\n' "$listing" | grep -q "$line" || fail "lv2info does not list \"$line\""
  done
  # The preset of the default program, listed under its label.
  printf '%s\n' "$listing" | sed -n '/Presets:/,/^$/p' | grep -q '^[[:space:]]*Quorvane Ensemble$' ||
    fail "lv2info lists no preset \"Quorvane Ensemble\""
  ports=$(printf '%s\n' "$listing" | grep -c '^	Port [0-9]*:$' || true)
  [ "$ports" = 18 ] || fail "lv2info lists $ports ports, expected 18"
  # symbol, minimum, maximum, default, in port order, as lv2info prints them.
  expected="delay1 0.000000 50.000000 12.500000
depth1 0.000000 50.000000 37.500000
speed1 0.000000 100.000000 20.000000
feedback1 -100.000000 100.000000 -70.000000
delay2 0.000000 50.000000 7.500000
depth2 0.000000 50.000000 27.500000
speed2 0.000000 100.000000 30.000000
feedback2 -100.000000 100.000000 -50.000000
drymix 0.000000 100.000000 50.000000
wetmix 0.000000 100.000000 50.000000
serialmod 0.000000 1.000000 1.000000
negdelay 0.000000 1.000000 1.000000
randamt 0.000000 100.000000 0.000000
slowmod 0.000000 1.000000 1.000000"
  listed=$(printf '%s\n' "$listing" | awk '
    /Symbol:/ { symbol = $2 } /Minimum:/ { min = $2 } /Maximum:/ { max = $2 }
    /Default:/ { print symbol, min, max, $2 }')
  [ "$listed" = "$expected" ] || fail "the control ports differ from the parameter table:
$listed"
  toggles=$(printf '%s\n' "$listing" | grep -c 'Properties: *http://lv2plug.in/ns/lv2core#toggled' || true)
  [ "$toggles" = 3 ] || fail "$toggles toggled ports, expected 3 (SerialMod, Neg.Delay, SlowMod)"
  # Units appear in the description lv2info writes out.
  description=$(mktemp)
  trap 'rm -f "$description"' EXIT
  LV2_PATH=$path lv2info -p "$description" "$uri" >/dev/null 2>&1 || fail "lv2info -p failed"
  ms=$(grep -c 'units#unit> <http://lv2plug.in/ns/extensions/units#ms>' "$description" || true)
  pc=$(grep -c 'units#unit> <http://lv2plug.in/ns/extensions/units#pc>' "$description" || true)
  [ "$ms" = 4 ] || fail "$ms ports in milliseconds, expected 4"
  [ "$pc" = 5 ] || fail "$pc ports in percent, expected 5"
  echo "units: $ms ports in ms, $pc in %"
  ;;
gstreamer)
  bundle=$2
  need gst-inspect-1.0 gstreamer1.0-tools
  need gst-launch-1.0 gstreamer1.0-tools
  # A registry of this run's own, built with the bundle alone on the path.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export GST_REGISTRY="$work/registry.bin" LV2_PATH
  LV2_PATH=$(cd "$(dirname "$bundle")" && pwd)
  gst-inspect-1.0 lv2 >/dev/null 2>&1 || { echo "SKIP GStreamer has no lv2 element (gstreamer1.0-plugins-bad)"; exit 77; }
  # The element skips plug-ins whose audio ports are not in port groups.
  element=urn-quorvane-ensemble
  details=$(gst-inspect-1.0 "$element" 2>&1) || { echo "$details"; fail "GStreamer offers no $element"; exit 1; }
  printf '%s\n' "$details" | grep -E 'Long-name|Author|channels'
  for line in "Long-name *Quorvane Ensemble" "Author *Quorvane" "Klass *Filter/Effect/Audio/LV2"; do
    printf '%s\n' "$details" | grep -q "$line" || fail "gst-inspect-1.0 does not show \"$line\""
  done
  channels=$(printf '%s\n' "$details" | grep -c 'channels: 2$' || true)
  [ "$channels" = 2 ] || fail "the element's pads are not stereo ($channels stereo templates)"
  gst-launch-1.0 -q audiotestsrc num-buffers=20 ! audio/x-raw,format=F32LE,channels=2,rate=48000 ! \
    "$element" delay1=20 serialmod=false ! wavenc ! filesink location="$work/out.wav" ||
    fail "a pipeline through $element failed"
  [ -s "$work/out.wav" ] || fail "the pipeline wrote nothing"
  ;;
dsp-links)
  binary=$2
  need readelf binutils
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
  echo "$(basename "$binary") needs:" $needed
  for library in $needed; do
    case $library in
      libX11*|libxcb*|libcairo*|libXext*|libXrender*|libpixman*|libfreetype*|libfontconfig*)
        fail "the DSP binary links $library" ;;
    esac
  done
  ;;
*)
  sed -n '2,7p' "$0" >&2
  exit 2
  ;;
esac
[ $failed = 0 ] && echo PASS
exit $failed
