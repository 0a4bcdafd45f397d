#!/usr/bin/env bash
# scripts/demo.sh called from another folder with a relative output folder
# writes the demo there, not into the repository. The script runs from a copy
# of the repository's layout whose build folder holds the built module and
# renderer; a stand-in cmake on PATH stands for the build, which is not what
# is tried here. HOME is a throw-away folder (the script installs into ~/.vst, ~/.vst3, ~/.lv2, ~/.clap).
#   demo_test.sh SOURCE_DIR RENDERER MODULE CLAP_MODULE
set -u
source_dir=$1 renderer=$2 module=$3 clap=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/qe-demo-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
repo=$work/repo
mkdir -p "$repo/scripts" "$repo/build-release/module" "$repo/build-release/tools/render" \
         "$repo/build-release/clap" "$work/bin" "$work/home" "$work/caller"
cp "$source_dir/scripts/demo.sh" "$repo/scripts/"
ln -s "$module" "$repo/build-release/module/QuorvaneEnsemble.so"
ln -s "$renderer" "$repo/build-release/tools/render/quorvane-render"
ln -s "$clap" "$repo/build-release/clap/QuorvaneEnsemble.clap"
mkdir -p "$repo/build-release/lv2-bundles/quorvane-ensemble.lv2"
echo "@prefix lv2: <http://lv2plug.in/ns/lv2core#> ." \
  >"$repo/build-release/lv2-bundles/quorvane-ensemble.lv2/manifest.ttl"
vst3_arch=$repo/build-release/vst3/QuorvaneEnsemble.vst3/Contents/x86_64-linux
mkdir -p "$vst3_arch"
echo module >"$vst3_arch/QuorvaneEnsemble.so"
# An older bundle's leftover: the install replaces the bundle as a whole.
mkdir -p "$work/home/.vst3/QuorvaneEnsemble.vst3/Contents"
echo stale >"$work/home/.vst3/QuorvaneEnsemble.vst3/Contents/stale"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"

failed=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }
cd "$work/caller"
HOME=$work/home PATH=$work/bin:$PATH bash ../repo/scripts/demo.sh out/demo >"$work/log" 2>&1
status=$?
check "demo.sh runs" "[ $status -eq 0 ]" || cat "$work/log"
check "the demo is in the caller's folder" "[ -f '$work/caller/out/demo/wet.wav' ]"
check "nothing is written into the repository" "[ ! -e '$repo/out' ]"
check "the module is installed for the user" "[ -f '$work/home/.vst/QuorvaneEnsemble.so' ]"
check "the VST 3 bundle is installed for the user, replacing the old one" \
      "[ -f '$work/home/.vst3/QuorvaneEnsemble.vst3/Contents/x86_64-linux/QuorvaneEnsemble.so' ] &&
       [ ! -e '$work/home/.vst3/QuorvaneEnsemble.vst3/Contents/stale' ]"
check "the LV2 bundle is installed for the user" "[ -f '$work/home/.lv2/quorvane-ensemble.lv2/manifest.ttl' ]"
check "the CLAP plug-in is installed for the user" "[ -f '$work/home/.clap/QuorvaneEnsemble.clap' ]"
[ $failed = 0 ] && echo PASS
exit $failed
