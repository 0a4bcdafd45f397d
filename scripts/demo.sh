#!/usr/bin/env bash
# Builds the module and the renderer, installs the module for the hosts of
# this user (~/.vst), shows what a host sees of it (loaded through its entry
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
echo
render=(build-release/tools/render/quorvane-render --module "$HOME/.vst/QuorvaneEnsemble.so")
"${render[@]}" --list
echo
"${render[@]}" --demo "$output"
