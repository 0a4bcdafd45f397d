#!/usr/bin/env bash
# Builds the module and the renderer, installs the module for the hosts of
# this user (~/.vst), shows what a host sees of it (loaded through its entry
# point: parameter table and program) and renders the demo.
#   scripts/demo.sh [OUTPUT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQE_BUILD_TESTS=OFF -DQE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build
mkdir -p "$HOME/.vst"
cp build/module/QuorvaneEnsemble.so "$HOME/.vst/"
echo "installed $HOME/.vst/QuorvaneEnsemble.so"
echo
render=(build/tools/render/quorvane-render --module "$HOME/.vst/QuorvaneEnsemble.so")
"${render[@]}" --list
echo
"${render[@]}" --demo "${1:-quorvane-demo}"
