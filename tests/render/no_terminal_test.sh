#!/bin/sh
# The tests that need a pseudo-terminal skip, saying why, where there is none:
# they run in a mount namespace whose /dev/pts is an empty folder, as in a
# container or chroot without one. Needs root (for the namespace); answers 77
# (skipped) otherwise.
#   no_terminal_test.sh RENDER_CLI_TESTS
tests=$1
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null 2>&1; then
  echo "SKIP needs root and unshare to hide /dev/pts"
  exit 77
fi
if ! unshare -m sh -c 'mount -t tmpfs none /dev/pts' 2>/dev/null; then
  echo "SKIP cannot make a mount namespace here"
  exit 77
fi
log=$(unshare -m sh -c 'mount -t tmpfs none /dev/pts && exec "$0" --gtest_filter="*Terminal*"' "$tests" 2>&1)
status=$?
printf '%s\n' "$log"
if [ $status -ne 0 ]; then
  echo "FAIL the terminal tests fail where there is no pseudo-terminal"
  exit 1
fi
if ! printf '%s\n' "$log" | grep -q 'no pseudo-terminal'; then
  echo "FAIL the terminal tests did not say why they skipped"
  exit 1
fi
echo PASS
