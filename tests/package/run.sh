#!/usr/bin/env bash
# The Debian package, built and tried on this machine as a user installs it:
#   1. a Release build (warnings are errors) and `cpack -G DEB`: the package is
#      quorvane-ensemble_VERSION_ARCH.deb, lintian reports no error, no
#      maintainer script calls ldconfig, the binaries carry Debian's hardening;
#   2. `dpkg -i` (then `apt-get -f install` for what it depends on), into the
#      machine's real /usr;
#   3. quorvane-render from /usr/bin finds the installed module, its manual
#      page and completion are in place, and Ardour's scanners and plug-in list,
#      with no LXVST_PATH, VST3_PATH or configuration, find the VST 2 module in
#      /usr/lib/vst and the VST 3 bundle in /usr/lib/vst3; the CLAP plug-in is
#      in /usr/lib/clap, and Qtractor's scanner lists it there;
#   4. `dpkg -r` leaves none of the package's files behind.
# The package is removed again however the run ends. Steps 2-4 need root;
# without it they are skipped, saying so.
#
#   tests/package/run.sh BUILD_DIR
#
# Exit status 0: passed (or the install steps skipped); 1: a step failed.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?usage: tests/package/run.sh BUILD_DIR}
package=quorvane-ensemble
failed=0
say() { printf '%s\n' "$*"; }
check() { if eval "$2"; then say "ok   $1"; else say "FAIL $1"; failed=1; fi; }

# --- 1. build, package, lintian -----------------------------------------------
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQE_WERROR=ON \
      -DQE_BUILD_TESTS=OFF -DQE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "${QE_JOBS:-$(nproc)}"
rm -f "$build"/${package}_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/${package}_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { say "FAIL no package $deb"; exit 1; }
say "package $deb"
dpkg -c "$deb"
command -v lintian >/dev/null || { say "FAIL lintian is not installed (scripts/setup-debian.sh --test)"; exit 1; }
# With its notes (-I): the hardening checks below read them.
lintian_log=$(lintian -I --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$lintian_log" ] || printf '%s\n' "$lintian_log"
check "lintian reports no error" "! printf '%s\n' \"\$lintian_log\" | grep -q '^E:'"
# Nothing in the package is a library on the linker's path: no maintainer
# scripts that call ldconfig, nor any others.
check "no postinst or postrm" \
      "! dpkg-deb --ctrl-tarfile '$deb' | tar -t | grep -qE '(postinst|postrm)\$'"
check "lintian finds no ldconfig call" "! printf '%s\n' \"\$lintian_log\" | grep -q maintscript-calls-ldconfig"
# Debian's hardening: every binary read-only after relocation and bound at
# load; the renderer's buffer calls fortified (the modules' string calls
# write into buffers the host hands over without a size, which fortify
# cannot check, so lintian's note on them stays).
check "every binary has relro and bindnow" \
      "! printf '%s\n' \"\$lintian_log\" | grep -qE 'hardening-no-(relro|bindnow)'"
check "the renderer is fortified" \
      "! printf '%s\n' \"\$lintian_log\" | grep -q 'hardening-no-fortify-functions \[usr/bin/'"
[ $failed = 0 ] || exit 1

if [ "$(id -u)" -ne 0 ]; then
  say "SKIP installing the package: needs root (it goes into this machine's /usr)"
  exit 0
fi

# --- 2. install ----------------------------------------------------------------
# One run at a time installs into /usr.
exec 8>"${TMPDIR:-/tmp}/quorvane-package-stage.lock"
flock 8
files=$(dpkg -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
if dpkg-query -W -f='${Status}' $package 2>/dev/null | grep -q "ok installed"; then
  say "FAIL $package is installed on this machine already; this stage installs and removes it"
  exit 1
fi
for f in $files; do
  if [ -e "$f" ]; then
    say "FAIL $f exists already; this stage would replace it"
    exit 1
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/qe-package.XXXXXX")
cleanup() {
  if dpkg-query -W -f='${Status}' $package 2>/dev/null | grep -qv "not-installed"; then
    dpkg --purge $package >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

if ! dpkg -i "$deb"; then
  DEBIAN_FRONTEND=noninteractive apt-get -f install -y -q -o DPkg::Lock::Timeout=300
fi
check "dpkg says the package is installed" \
      "dpkg-query -W -f='\${Status}' $package | grep -q 'install ok installed'"

# --- 3. what a user finds ---------------------------------------------------
listed=$(cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work" quorvane-render --list 2>&1 || true)
check "quorvane-render is /usr/bin/quorvane-render" \
      "[ \"\$(env -i PATH=/usr/bin:/bin sh -c 'command -v quorvane-render')\" = /usr/bin/quorvane-render ]"
check "quorvane-render --list finds the installed module" \
      "printf '%s\n' \"\$listed\" | grep -q '^program 0 '" || printf '%s\n' "$listed"
check "the manual page is where man looks" \
      "! command -v man >/dev/null || [ \"\$(man -w quorvane-render)\" = /usr/share/man/man1/quorvane-render.1.gz ]"
check "bash completion loads" \
      "bash -c 'source /usr/share/bash-completion/completions/quorvane-render && complete -p quorvane-render' >/dev/null"

clap=/usr/lib/clap/QuorvaneEnsemble.clap
qtractor_scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
check "the CLAP plug-in is in /usr/lib/clap" "[ -f $clap ]"
if [ -x $qtractor_scanner ]; then
  check "Qtractor's scanner lists the installed CLAP plug-in" \
        "printf 'CLAP:%s\\n' $clap | $qtractor_scanner 2>/dev/null | grep -q '^CLAP|Quorvane Ensemble|'"
fi

vst3_bundle=/usr/lib/vst3/QuorvaneEnsemble.vst3
check "the VST 3 bundle is in /usr/lib/vst3" "[ -f $vst3_bundle/Contents/x86_64-linux/QuorvaneEnsemble.so ]"

ardour_lib=/usr/lib/ardour7
if command -v ardour7-lua >/dev/null && [ -x $ardour_lib/ardour-vst-scanner ]; then
  # A fresh HOME with no configuration: Ardour's search path is its default.
  mkdir -p "$work/home/.config/ardour7" "$work/home/.local/share"
  (cd "$work" && env -u LXVST_PATH -u LXVST_PLUGINS -u VST_PATH HOME="$work/home" \
     LD_LIBRARY_PATH=$ardour_lib $ardour_lib/ardour-vst-scanner -f /usr/lib/vst/QuorvaneEnsemble.so \
     >"$work/scan.log" 2>&1) || true
  check "Ardour's scanner reads the installed module" "grep -q 'Found Plugin' '$work/scan.log'" ||
    cat "$work/scan.log"
  if [ -x $ardour_lib/ardour-vst3-scanner ]; then
    (cd "$work" && env -u VST3_PATH HOME="$work/home" \
       LD_LIBRARY_PATH=$ardour_lib $ardour_lib/ardour-vst3-scanner -f $vst3_bundle \
       >"$work/scan3.log" 2>&1) || true
    check "Ardour's VST 3 scanner reads the installed bundle" \
          "cat '$work/home/.cache/ardour7/vst/'*.v3i 2>/dev/null | grep -q '<VST3Info '" || cat "$work/scan3.log"
  fi
  cat >"$work/list.lua" <<'LUA'
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_driver("50x Speed")
backend:set_device_name("Silence")
AudioEngine:start(false)
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LXVST or p.type == ARDOUR.PluginType.VST3 then
    print("QE found " .. p.path)
  end
end
LUA
  (cd "$work" && env -u LXVST_PATH -u LXVST_PLUGINS -u VST_PATH -u VST3_PATH HOME="$work/home" \
     timeout 120 ardour7-lua "$work/list.lua" >"$work/list.log" 2>&1) || true
  check "Ardour lists it from /usr/lib/vst with no LXVST_PATH" \
        "grep -q '^QE found /usr/lib/vst/QuorvaneEnsemble.so' '$work/list.log'" || grep QE "$work/list.log"
  check "Ardour lists the VST 3 bundle from /usr/lib/vst3 with no VST3_PATH" \
        "grep -q '^QE found $vst3_bundle' '$work/list.log'" || grep QE "$work/list.log"
else
  say "SKIP the Ardour checks: Ardour 7 is not installed"
fi

# --- 4. remove ------------------------------------------------------------------
dpkg -r $package >/dev/null
left=
for f in $files; do [ -e "$f" ] && left="$left $f"; done
check "dpkg -r leaves none of its files" "[ -z '$left' ]" || say "left:$left"
check "nor its folders of its own" \
      "{ [ ! -e /usr/lib/vst ] || [ -n \"\$(ls -A /usr/lib/vst)\" ]; } &&
       { [ ! -e /usr/lib/vst3 ] || [ -n \"\$(ls -A /usr/lib/vst3)\" ]; } && [ ! -e /usr/share/doc/$package ]"
check "dpkg no longer lists it as installed" \
      "! dpkg-query -W -f='\${Status}' $package 2>/dev/null | grep -q 'ok installed'"

[ $failed = 0 ] && say PASS
exit $failed
