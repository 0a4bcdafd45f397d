#!/usr/bin/env bash
# Runs the whole test suite: the plain build, the same tests under ASan and
# UBSan, the thread tests under TSan, the fuzzer, valgrind, the real-host
# stage, the Debian package (built, installed, tried and removed) and the
# Windows DLL's tests under Wine. X tests run under a private Xvfb server.
#   scripts/test.sh
# QE_JOBS sets how many compilers and tests run at once (all cores by default);
# QE_STAGES, a list of the stage names below, runs only those stages
# (valgrind, long and hosts need the plain build of "plain").
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QE_JOBS:-$(nproc)}
want() { [[ -z ${QE_STAGES:-} || " $QE_STAGES " == *" $1 "* ]]; }

step() { printf '\n=== %s (at %d s)\n' "$*" "$SECONDS"; }
xrun() { xvfb-run -a -s "-screen 0 1600x1000x24" "$@"; }
# For the leak checkers (ASan's and valgrind's), a server without MIT-SHM: Debian 12's
# cairo keeps 32-byte records of its shared-memory uploads (large windows, such as the
# editor at 150 % and 200 %) past cairo_device_finish, which a leak checker rightly
# reports but this project cannot free.
xrun_noshm() { xvfb-run -a -s "-screen 0 1600x1000x24 -extension MIT-SHM" "$@"; }
# Every stage must find its tests (--no-tests=error): a build without them
# must not pass.

if want plain; then
  step "build (warnings are errors)"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQE_BUILD_TESTS=ON \
        -DQE_BUILD_BENCHMARKS=ON -DQE_WERROR=ON >/dev/null
  cmake --build build -j "$jobs"
  step "tests"
  xrun ctest --no-tests=error --test-dir build --output-on-failure -j "$jobs" -LE 'long|fuzz|valgrind|host|tsan'
fi
if want windows; then
  step "Windows build (mingw-w64)"
  # QE_LINUX_BUILD: the tree above, whose module's output the DLL's must equal.
  cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DQE_BUILD_TESTS=ON -DQE_BUILD_BENCHMARKS=OFF -DQE_WERROR=ON \
        -DQE_LINUX_BUILD="$PWD/build" >/dev/null
  cmake --build build-windows -j "$jobs"
  step "Windows tests under Wine"
  # A fresh Wine prefix in the build tree and one wine server for the whole run. Now
  # and then a Wine process fails to start when many start at once: a failed test runs
  # once more, and a fault of the tests' own fails both times.
  rm -rf build-windows/wine
  xrun bash -c 'trap "cmake/wine-run.sh \"$PWD/build-windows/wine\" --stop" EXIT
                cmake/wine-run.sh "$PWD/build-windows/wine" --start || exit 1
                ctest --no-tests=error --test-dir build-windows --output-on-failure -j "$0" \
                      --repeat until-pass:2' "$jobs"
fi
if want asan; then
  step "build with ASan and UBSan"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQE_SANITIZE=address,undefined \
        -DQE_BUILD_TESTS=ON -DQE_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  step "tests under ASan and UBSan"
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
    xrun_noshm ctest --no-tests=error --test-dir build-asan --output-on-failure -j "$jobs" -LE 'long|fuzz|valgrind|host|tsan|bench'
fi
if want tsan; then
  step "build with TSan"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQE_SANITIZE=thread \
        -DQE_BUILD_TESTS=ON -DQE_BUILD_BENCHMARKS=OFF >/dev/null
  # Only the executables of the tsan tests (the target lists them).
  cmake --build build-tsan -j "$jobs" --target tsan_tests
  step "thread tests under TSan"
  TSAN_OPTIONS=halt_on_error=1 xrun ctest --no-tests=error --test-dir build-tsan --output-on-failure -L tsan
fi
if want valgrind; then
  step "valgrind"
  xrun_noshm ctest --no-tests=error --test-dir build --output-on-failure -L valgrind
fi
if want long; then
  step "long runs"
  ctest --no-tests=error --test-dir build --output-on-failure -L long
fi
if want fuzz; then
  step "fuzzing"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQE_FUZZ=ON -DQE_BUILD_TESTS=ON -DQE_BUILD_BENCHMARKS=OFF -DQE_WERROR=ON >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_tests
  ctest --no-tests=error --test-dir build-fuzz --output-on-failure -L fuzz
fi
if want hosts; then
  step "real hosts"
  ctest --no-tests=error --test-dir build --output-on-failure -L host
fi
if want package; then
  step "Debian package (installed into this machine's /usr, then removed)"
  tests/package/run.sh build-package
fi
step "${QE_STAGES:+stages $QE_STAGES: }all tests passed"
