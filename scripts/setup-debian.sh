#!/usr/bin/env bash
# Installs what building, running and testing Quorvane Ensemble needs on Debian 12.
#   scripts/setup-debian.sh          build and run (module, renderer, demo)
#   scripts/setup-debian.sh --test   also everything the test suite uses
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
          libx11-dev libcairo2-dev fonts-liberation libsndfile1-dev libfftw3-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev
             xvfb xauth libxtst-dev x11-utils locales-all valgrind
             clang libclang-rt-dev python3 sox imagemagick xdotool ardour)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  echo "all packages present"
  exit 0
fi
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
