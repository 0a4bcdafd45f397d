#!/usr/bin/env bash
# A plain configure, as the README's build commands run it, works without the
# packages that only the tests and benchmarks use (GoogleTest, Google
# Benchmark): they are left out unless asked for.
#   plain_configure_test.sh SOURCE_DIR CMAKE GENERATOR
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/qe-configure-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
if "$2" -S "$1" -B "$work" -G "$3" -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
     >"$work.log" 2>&1; then
  rm -f "$work.log"
  echo PASS
  exit 0
fi
cat "$work.log"
rm -f "$work.log"
echo "FAIL a plain configure needs packages the plain set-up does not install"
exit 1
