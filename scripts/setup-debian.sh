#!/usr/bin/env bash
# Installs what building, running and testing Quorvane Ensemble needs on Debian 12.
#   scripts/setup-debian.sh          build and run (module, renderer, demo)
#   scripts/setup-debian.sh --test   also everything the test suite uses
set -euo pipefail

test=0
case "$#:${1:-}" in
  0:) ;;
  1:--test) test=1 ;;
  *) echo "usage: scripts/setup-debian.sh [--test]" >&2; exit 2 ;;
esac

hosts=()
packages=(build-essential cmake ninja-build pkg-config
          libx11-dev libcairo2-dev fonts-liberation libsndfile1-dev libfftw3-dev
          lv2-dev dpkg-dev file)
if ((test)); then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev
             xvfb xauth libxtst-dev x11-utils locales-all valgrind
             clang libclang-rt-dev python3 imagemagick xdotool
             lintian
             liblilv-dev lilv-utils sordi jalv jackd2 gstreamer1.0-tools gstreamer1.0-plugins-bad
             ladspa-sdk swh-plugins sox
             g++-mingw-w64-x86-64-posix wine wine64 nsis)
  hosts=(ardour qtractor)
fi

absent() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(absent "${packages[@]}")
mapfile -t missingHosts < <(absent "${hosts[@]}")
if ((${#missing[@]} + ${#missingHosts[@]} == 0)); then
  echo "all packages present"
  exit 0
fi
# sudo resets the environment: the setting goes on its command line.
export DEBIAN_FRONTEND=noninteractive
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo DEBIAN_FRONTEND=noninteractive)
"${as_root[@]}" apt-get update -q
if ((${#missing[@]})); then
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# A real host for the host tests, with what it recommends (its audio back-ends).
if ((${#missingHosts[@]})); then
  "${as_root[@]}" apt-get install -y -q "${missingHosts[@]}"
fi
