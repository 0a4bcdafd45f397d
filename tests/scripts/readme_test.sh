#!/usr/bin/env bash
# The README's renderer commands, as written, in a folder laid out as the
# main job leaves it (build-release/ with the renderer and the module, and
# the demo in quorvane-demo/): each must succeed.
#   readme_test.sh README.md RENDERER MODULE
set -u
readme=$1 renderer=$2 module=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/qe-readme-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build-release/tools/render" "$work/build-release/module"
ln -s "$renderer" "$work/build-release/tools/render/quorvane-render"
ln -s "$module" "$work/build-release/module/QuorvaneEnsemble.so"
cd "$work" || exit 1
"$renderer" --module "$module" --demo quorvane-demo >/dev/null || { echo "FAIL the demo"; exit 1; }

# Indented command lines that use the renderer, with their continuations.
mapfile -t commands < <(awk '
  /^    / { line = substr($0, 5)
            if (pending != "") { pending = pending "\n" line }
            else if (line ~ /build-release\/tools\/render\/quorvane-render/) { pending = line }
            if (pending != "" && line !~ /\\$/) { gsub(/\n/, "\036", pending); print pending; pending = "" }
            next }
  { pending = "" }' "$readme")
failed=0
if [ ${#commands[@]} -lt 3 ]; then
  echo "FAIL found ${#commands[@]} renderer commands in the README"
  failed=1
fi
for command in "${commands[@]}"; do
  command=${command//$'\036'/$'\n'}
  if bash -c "set -e -o pipefail; $command" >"$work/log" 2>&1; then
    echo "ok   $command"
  else
    echo "FAIL $command"
    cat "$work/log"
    failed=1
  fi
done
[ $failed = 0 ] && echo PASS
exit $failed
