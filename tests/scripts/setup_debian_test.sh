#!/usr/bin/env bash
# scripts/setup-debian.sh with stand-ins for id, sudo, dpkg-query and apt-get
# on PATH: as a user who is not root, apt-get still gets DEBIAN_FRONTEND
# through sudo; an unknown argument is refused before anything is installed.
#   setup_debian_test.sh SOURCE_DIR
set -u
script=$1/scripts/setup-debian.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/qe-setup-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
log=$work/log
stub() { printf '#!/bin/sh\n%s\n' "$2" >"$work/bin/$1"; chmod +x "$work/bin/$1"; }
stub id 'echo 1000'
cat >"$work/bin/sudo" <<'STUB'
#!/bin/sh
# Drops DEBIAN_FRONTEND from the environment, then takes VAR=value words.
unset DEBIAN_FRONTEND
while [ $# -gt 0 ]; do case $1 in *=*) export "$1"; shift ;; *) break ;; esac; done
exec "$@"
STUB
chmod +x "$work/bin/sudo"
stub dpkg-query 'exit 1'
stub apt-get "echo \"apt-get \$1 DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-unset}\" >>'$log'"

failed=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }

: >"$log"
PATH=$work/bin:$PATH bash "$script" --test >"$work/out" 2>&1
status=$?
check "--test runs" "[ $status -eq 0 ]"
check "apt-get ran under sudo" "grep -q '^apt-get install' '$log'"
check "DEBIAN_FRONTEND reaches apt-get under sudo" \
      "! grep -q 'DEBIAN_FRONTEND=unset' '$log' && grep -q 'DEBIAN_FRONTEND=noninteractive' '$log'"

for args in --tests "--test extra" -x; do
  : >"$log"
  # shellcheck disable=SC2086
  PATH=$work/bin:$PATH bash "$script" $args >"$work/out" 2>&1
  status=$?
  check "'$args' is refused" "[ $status -eq 2 ] && grep -q usage '$work/out'"
  check "'$args' installs nothing" "[ ! -s '$log' ]"
done
[ $failed = 0 ] && echo PASS
exit $failed
