#!/usr/bin/env bash
# The Windows setup program under Wine, in a prefix of the installer tests' own: what a
# silent install puts where, what Windows' "Apps & features" reads from the registry,
# the installed plug-ins loaded from their folders, and a silent uninstall that leaves
# the prefix as it found it.
#   installer-test.sh <case> --run <wine-run.sh> --prefix <Wine prefix> --stage <folder>
#       --formats "<the formats the setup program has: vst2 [vst3] [clap]>"
#       --installer <setup.exe> --version <its version> [--old-installer <setup.exe>
#       --old-version <its version>] --probe <installed_plugin_probe.exe>
# The stage folder holds the files as the setup program packs them. Cases:
#   fresh        default install, checked file by file; uninstall
#   components   only the VST 2 plug-in, into a folder of its own; an unknown
#                component refused before anything changes; uninstall
#   upgrade      an older version, this one over it (same folder, then another);
#                uninstall
set -euo pipefail

case_name=$1
shift
old_installer= old_version=
while (($#)); do
  case $1 in
    --run) run=$2 ;;
    --prefix) prefix=$2 ;;
    --stage) stage=$2 ;;
    --formats) formats_built=$2 ;;
    --installer) installer=$2 ;;
    --version) version=$2 ;;
    --old-installer) old_installer=$2 ;;
    --old-version) old_version=$2 ;;
    --probe) probe=$2 ;;
    *) echo "installer-test.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

[[ -n ${formats_built:-} ]] || { echo "installer-test.sh: --formats is needed" >&2; exit 2; }

work=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }
# A case that fails takes the product away as well as it can, so that a second run
# (the Windows stage runs a failed test once more) finds the prefix clean.
end() {
  local status=$?
  if ((status != 0)) && read_registry && has_entry; then
    echo "removing what the failed case left" >&2
    [[ $(entry_value QuietUninstallString) =~ ^\"([^\"]+)\" ]] &&
      wine "${BASH_REMATCH[1]}" /S && sleep 2
  fi
  rm -rf "$work"
}
trap end EXIT

readonly uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuorvaneEnsemble'
readonly pending_key='HKLM\System\CurrentControlSet\Control\Session Manager'
readonly product_folder='C:\Program Files\Quorvane Ensemble'
readonly common_files='C:\Program Files\Common Files'

wine() { "$run" "$prefix" "$@"; }
# C:\a\b as a path of this machine.
unix_path() {
  local rest=${1#[Cc]:}
  printf '%s/drive_c%s\n' "$prefix" "${rest//\\//}"
}

# Reads the registry keys where a product could leave itself (into `keys`) and the
# product's uninstall entry (`entry`, empty when there is none) in one Wine process, and
# the deletions pending for the next restart (`pending`) in another: Wine hands cmd a
# quoted argument with its inner quotes escaped by backslashes, which cmd keeps, so the
# key with a space in its name cannot go on cmd's line.
keys= entry= pending=
read_registry() {
  local all
  all=$(wine cmd /c "reg query HKLM\Software & reg query HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall & reg query HKLM\Software\Wow6432Node & reg query HKCU\Software & echo --entry & reg query $uninstall_key 2>nul" 2>&1 |
        tr -d '\r' || true)
  keys=${all%%--entry*}
  entry=${all#*--entry}
  pending=$(wine reg query "$pending_key" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' || true)
}
entry_value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" <<<"$entry"; }
has_entry() { [[ $entry == *REG_* ]]; }

# Everything under drive_c and the registry as read_registry reads it.
snapshot() {
  (cd "$prefix/drive_c" && find . -mindepth 1 | LC_ALL=C sort) >"$work/$1.files"
  read_registry
  printf '%s\n' "$keys" >"$work/$1.registry"
}

# Runs a setup program silently with the given options, on a command line as a user types
# it (NSIS takes /D= unquoted, spaces and all: cmd passes the line on as it is); fails
# unless it ends with `want`.
run_setup() {
  local want=$1 setup=$2
  shift 2
  local status=0
  (cd "$(dirname "$setup")" && wine cmd /c "$(basename "$setup") /S $*") || status=$?
  [[ $status == "$want" ]] || fail "$(basename "$setup") /S $* ended with $status, expected $want"
}

# The files that a setup program with the given formats and VST 2 folder installs, one
# "<staged file>|<installed path>" a line.
installed_files() {
  local vst2_folder=$1 formats=$2 file
  printf '%s|%s\n' "$stage/README.txt" "$product_folder\\README.txt" \
                   "$stage/LICENCE.txt" "$product_folder\\LICENCE.txt"
  if [[ " $formats " == *" vst2 "* ]]; then
    printf '%s|%s\n' "$stage/QuorvaneEnsemble.dll" "$vst2_folder\\QuorvaneEnsemble.dll"
  fi
  if [[ " $formats " == *" vst3 "* ]]; then
    while IFS= read -r file; do
      printf '%s|%s\n' "$stage/$file" "$common_files\\VST3\\${file//\//\\}"
    done < <(cd "$stage" && find QuorvaneEnsemble.vst3 -type f | LC_ALL=C sort)
  fi
  if [[ " $formats " == *" clap "* ]]; then
    printf '%s|%s\n' "$stage/QuorvaneEnsemble.clap" "$common_files\\CLAP\\QuorvaneEnsemble.clap"
  fi
}

# After an install over the snapshot `before`: drive_c holds what it held, plus exactly the
# files for these formats (the same bytes as staged), the uninstaller and the folders
# they need; the uninstall entry names this product and version, and its size.
check_installed() {
  local before=$1 vst2_folder=$2 formats=$3 want_version=$4
  local staged target path kib=0 count=0
  : >"$work/expected.paths"
  while IFS='|' read -r staged target; do
    path=$(unix_path "$target")
    [[ -f $path ]] || fail "missing $target"
    cmp -s "$staged" "$path" || fail "$target is not the file the setup program packs"
    kib=$((kib + ($(stat -c %s "$path") + 1023) / 1024))
    count=$((count + 1))
    echo "$path" >>"$work/expected.paths"
  done < <(installed_files "$vst2_folder" "$formats")
  path=$(unix_path "$product_folder\\Uninstall.exe")
  [[ -f $path ]] || fail "no uninstaller in $product_folder"
  kib=$((kib + ($(stat -c %s "$path") + 1023) / 1024))
  count=$((count + 1))
  echo "$path" >>"$work/expected.paths"
  # Each installed file and every folder above it, as paths relative to drive_c.
  while IFS= read -r path; do
    path=./${path#"$prefix/drive_c/"}
    while [[ $path != . ]]; do
      echo "$path"
      path=$(dirname "$path")
    done
  done <"$work/expected.paths" | LC_ALL=C sort -u >"$work/expected.all"
  LC_ALL=C comm -13 "$work/$before.files" "$work/expected.all" >"$work/expected.new"
  snapshot installed
  LC_ALL=C comm -13 "$work/$before.files" "$work/installed.files" >"$work/installed.new"
  LC_ALL=C comm -23 "$work/$before.files" "$work/installed.files" >"$work/installed.gone"
  if ! diff -u "$work/expected.new" "$work/installed.new" >"$work/diff"; then
    cat "$work/diff" >&2
    fail "the install added other files than these formats' ($formats)"
  fi
  [[ ! -s $work/installed.gone ]] || fail "the install removed $(cat "$work/installed.gone")"

  [[ $(entry_value DisplayName) == "Quorvane Ensemble" ]] || fail "DisplayName: $(entry_value DisplayName)"
  [[ $(entry_value DisplayVersion) == "$want_version" ]] ||
    fail "DisplayVersion $(entry_value DisplayVersion), expected $want_version"
  [[ $(entry_value Publisher) == Quorvane ]] || fail "Publisher: $(entry_value Publisher)"
  local size
  size=$(($(entry_value EstimatedSize)))
  ((size >= kib - count && size <= kib + count)) ||
    fail "EstimatedSize $size KiB, the installed files take $kib KiB"
  # One entry in "Apps & features", however many versions went in.
  local entries
  entries=$(grep -ci '\\Uninstall\\.*quorvane' "$work/installed.registry" || true)
  [[ $entries == 1 ]] || fail "$entries uninstall entries of the product"
  echo "installed ($formats; VST 2 folder $vst2_folder): $count files, EstimatedSize $size KiB"
}

# Loads each installed plug-in from its folder.
check_loads() {
  local vst2_folder=$1 formats=$2
  if [[ " $formats " == *" vst2 "* ]]; then
    wine "$probe" vst2 "$vst2_folder\\QuorvaneEnsemble.dll" || fail "the installed VST 2 plug-in does not load"
  fi
  if [[ " $formats " == *" vst3 "* ]]; then
    wine "$probe" vst3 "$common_files\\VST3\\QuorvaneEnsemble.vst3" || fail "the installed VST 3 plug-in does not load"
  fi
  if [[ " $formats " == *" clap "* ]]; then
    wine "$probe" clap "$common_files\\CLAP\\QuorvaneEnsemble.clap" || fail "the installed CLAP plug-in does not load"
  fi
}

# Runs what the entry says a silent uninstall is, and waits for it: NSIS's uninstaller
# goes on in a copy of itself in %TEMP%, which it leaves to Windows to delete at the next
# restart, so the signal that it is done is that copy's entry among the pending deletions.
uninstall() {
  local quiet was_pending
  read_registry
  quiet=$(entry_value QuietUninstallString)
  [[ $quiet =~ ^\"([^\"]+)\"\ /S$ ]] || fail "QuietUninstallString: $quiet"
  was_pending=$pending
  wine "${BASH_REMATCH[1]}" /S || fail "the uninstaller failed"
  local deadline=$((SECONDS + 20))
  while ((SECONDS < deadline)); do
    if [[ ! -e $(unix_path "$product_folder") ]]; then
      read_registry
      ! has_entry && [[ $pending != "$was_pending" ]] && return 0
    fi
    sleep 0.1
  done
  fail "the uninstaller did not finish in 20 s"
}

# The prefix as the snapshot `before` found it: the same files (but for the copies of the
# uninstaller in %TEMP% that Windows deletes at restart), the same registry keys.
check_removed() {
  local before=$1 leftover
  snapshot removed
  local temp_copy='^\./users/[^/]*/Temp/~nsu[^/]*\.tmp(/Un\.exe)?$'
  while IFS= read -r leftover; do
    leftover=${leftover#./users/*/Temp/}
    grep -qF "\\Temp\\${leftover//\//\\}\\0" <<<"$pending" ||
      fail "$leftover is left and not to be deleted at restart"
  done < <(LC_ALL=C comm -13 "$work/$before.files" "$work/removed.files" | grep -E "$temp_copy" || true)
  if ! diff -u <(grep -vE "$temp_copy" "$work/$before.files") \
               <(grep -vE "$temp_copy" "$work/removed.files") >"$work/diff"; then
    cat "$work/diff" >&2
    fail "the uninstall left files or took others"
  fi
  if ! diff -u "$work/$before.registry" "$work/removed.registry" >"$work/diff"; then
    cat "$work/diff" >&2
    fail "the uninstall left registry keys or took others"
  fi
  echo "uninstalled: drive_c and the registry as before"
}

start_clean() {
  snapshot before
  ! has_entry || fail "the prefix already has the product (a run before this one left it)"
  ! grep -qi quorvane "$work/before.files" || fail "the prefix already has files of the product"
}

readonly default_vst2='C:\Program Files\VSTPlugins'
case $case_name in
  fresh)
    start_clean
    run_setup 0 "$installer"
    check_installed before "$default_vst2" "$formats_built" "$version"
    [[ $(entry_value VST2Folder) == "$default_vst2" ]] || fail "VST2Folder: $(entry_value VST2Folder)"
    check_loads "$default_vst2" "$formats_built"
    uninstall
    check_removed before
    ;;
  components)
    start_clean
    # An unknown name stops the setup before it changes anything.
    run_setup 2 "$installer" /COMPONENTS=vst2,aax
    snapshot refused
    diff -u "$work/before.files" "$work/refused.files" >&2 || fail "a refused setup changed files"
    diff -u "$work/before.registry" "$work/refused.registry" >&2 || fail "a refused setup changed the registry"
    # Two folders that did not exist: both made, both taken away again.
    folder='C:\Audio\VST Plugins'
    run_setup 0 "$installer" /COMPONENTS=VST2 "/D=$folder"
    check_installed before "$folder" vst2 "$version"
    [[ $(entry_value VST2Folder) == "$folder" ]] || fail "VST2Folder: $(entry_value VST2Folder)"
    check_loads "$folder" vst2
    uninstall
    check_removed before
    # Every other format without the VST 2 plug-in: no VST 2 folder made or recorded.
    others=$formats_built
    others=${others#vst2}
    if [[ -n $others ]]; then
      others=${others# }
      run_setup 0 "$installer" "/COMPONENTS=${others// /,}"
      check_installed before "$default_vst2" "$others" "$version"
      [[ -z $(entry_value VST2Folder) ]] || fail "VST2Folder $(entry_value VST2Folder) without the VST 2 plug-in"
      check_loads "$default_vst2" "$others"
      uninstall
      check_removed before
    fi
    ;;
  upgrade)
    [[ -n $old_installer ]] || fail "the upgrade needs --old-installer"
    start_clean
    old_folder='C:\Old Plugins'
    run_setup 0 "$old_installer" "/D=$old_folder"
    check_installed before "$old_folder" "$formats_built" "$old_version"
    # The new version goes where the old one's DLL is.
    run_setup 0 "$installer"
    check_installed before "$old_folder" "$formats_built" "$version"
    check_loads "$old_folder" "$formats_built"
    # Into another folder: nothing stays in the first.
    run_setup 0 "$installer" "/D=$default_vst2"
    check_installed before "$default_vst2" "$formats_built" "$version"
    uninstall
    check_removed before
    ;;
  *) fail "unknown case $case_name" ;;
esac
