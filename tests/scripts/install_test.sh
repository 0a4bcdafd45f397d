#!/usr/bin/env bash
# The staged install tree, as `DESTDIR=... cmake --install BUILD --prefix /usr`
# leaves it: the module where Linux VST 2 hosts look (/usr/lib/vst), the LV2
# bundle where LV2 hosts look (/usr/lib/lv2), the CLAP plug-in where CLAP hosts
# look (/usr/lib/clap), the renderer, its manual page
# and completion, the documents, and the renderer run from the
# staged tree finds the staged module beside it.
#   install_test.sh BUILD_DIR CMAKE
set -u
build=$1 cmake=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/qe-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi; }

DESTDIR=$work "$cmake" --install "$build" --prefix /usr >"$work.log" 2>&1
status=$?
check "cmake --install runs" "[ $status -eq 0 ]" || cat "$work.log"
rm -f "$work.log"
root=$work/usr
check "module in /usr/lib/vst" "[ -f '$root/lib/vst/QuorvaneEnsemble.so' ]"
check "no multiarch VST folder" "[ ! -e '$root/lib/x86_64-linux-gnu/vst' ]"
check "renderer in /usr/bin" "[ -x '$root/bin/quorvane-render' ]"
if [ -d "$build/lv2-bundles/quorvane-ensemble.lv2" ]; then
  bundle=$root/lib/lv2/quorvane-ensemble.lv2
  for file in manifest.ttl quorvane-ensemble.ttl presets.ttl quorvane-ensemble.so quorvane-ensemble-ui.so; do
    check "LV2 bundle's $file in /usr/lib/lv2" "[ -f '$bundle/$file' ]"
  done
fi
check "CLAP plug-in in /usr/lib/clap" "[ -f '$root/lib/clap/QuorvaneEnsemble.clap' ]"
check "manual page" "gzip -dc '$root/share/man/man1/quorvane-render.1.gz' | grep -q '^.TH QUORVANE-RENDER 1'"
check "bash completion" "grep -q '^complete .*quorvane-render' '$root/share/bash-completion/completions/quorvane-render'"
check "README and copyright" \
      "[ -f '$root/share/doc/quorvane-ensemble/README.md' ] && [ -f '$root/share/doc/quorvane-ensemble/copyright' ]"
listed=$("$root/bin/quorvane-render" --list 2>&1)
check "the staged renderer loads the staged module" \
      "printf '%s\n' \"\$listed\" | grep -q '^program 0 '" || printf '%s\n' "$listed"
[ $failed = 0 ] && echo PASS
exit $failed
