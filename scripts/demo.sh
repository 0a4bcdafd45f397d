#!/usr/bin/env bash
# Builds the module and the renderer, installs the module, the VST 3 bundle, the
# LV2 bundle and the CLAP plug-in for the hosts of this user (~/.vst, ~/.vst3, ~/.lv2, ~/.clap), shows what a host sees of it (loaded through its entry
# point: parameter table and program) and renders the demo.
#   scripts/demo.sh [OUTPUT_FOLDER]
# OUTPUT_FOLDER (default quorvane-demo) is taken from the folder it is called in.
set -euo pipefail
if (($# > 1)); then
  echo "usage: scripts/demo.sh [OUTPUT_FOLDER]" >&2
  exit 2
fi
output=${1:-quorvane-demo}
[[ $output == /* ]] || output=$PWD/$output
cd "$(dirname "$0")/.."

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQE_BUILD_TESTS=OFF -DQE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-release
mkdir -p "$HOME/.vst"
cp build-release/module/QuorvaneEnsemble.so "$HOME/.vst/"
echo "installed $HOME/.vst/QuorvaneEnsemble.so"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/QuorvaneEnsemble.vst3"
cp -R build-release/vst3/QuorvaneEnsemble.vst3 "$HOME/.vst3/"
echo "installed $HOME/.vst3/QuorvaneEnsemble.vst3"
# The bundle is built where the LV2 headers are installed.
bundle=build-release/lv2-bundles/quorvane-ensemble.lv2
if [[ -d $bundle ]]; then
  mkdir -p "$HOME/.lv2"
  rm -rf "$HOME/.lv2/quorvane-ensemble.lv2"
  cp -R "$bundle" "$HOME/.lv2/"
  echo "installed $HOME/.lv2/quorvane-ensemble.lv2"
fi
mkdir -p "$HOME/.clap"
cp build-release/clap/QuorvaneEnsemble.clap "$HOME/.clap/"
echo "installed $HOME/.clap/QuorvaneEnsemble.clap"
echo
render=(build-release/tools/render/quorvane-render --module "$HOME/.vst/QuorvaneEnsemble.so")
"${render[@]}" --list
echo
"${render[@]}" --demo "$output"
