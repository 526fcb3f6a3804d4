#!/usr/bin/env bash
# What the module's own registration writes into the registry, for the MSI to
# write instead: in the Wine prefix PREFIX, HKEY_CLASSES_ROOT of the module's
# registry view is listed, regsvr32 registers the module, the listing is taken
# again, and the values that appeared are written to OUTPUT, one a line:
#   KEY<TAB>NAME<TAB>TYPE<TAB>DATA
# KEY is below HKEY_CLASSES_ROOT, NAME is empty for a key's default value, TYPE
# is reg's (REG_SZ, REG_BINARY, ...), and a value that is the module's
# own path reads @MODULE@. The module is unregistered again afterwards.
#   capture_registration.sh PREFIX MODULE VIEW OUTPUT
# VIEW is 64 for an x64 module and 32 for an x86 one.
set -euo pipefail

(($# == 4)) || { sed -n '2,11s/^# \{0,1\}//p' "$0" >&2; exit 2; }
prefix=$1 module=$2 view=$3 output=$4
wine_run=("$(dirname "$0")/../../scripts/wine-run.sh" "$prefix" run)

# Every value of the view's HKEY_CLASSES_ROOT as a record, in sorted order.
# The 32-bit view also shows itself under Wow6432Node, which is left out: the
# installer places a 32-bit component's values in that view by itself.
registry_values() {
  "${wine_run[@]}" reg query HKCR /s "/reg:$view" | tr -d '\r' | awk -F '    ' '
    /^HKEY_CLASSES_ROOT\\Wow6432Node(\\|$)/ { key = ""; next }
    /^HKEY_CLASSES_ROOT\\/ { key = substr($0, length("HKEY_CLASSES_ROOT\\") + 1); next }
    /^    / && key != "" { name = $2 == "(Default)" ? "" : $2; print key "\t" name "\t" $3 "\t" $4 }
  ' | LC_ALL=C sort
}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
windows_module=$("${wine_run[@]}" winepath.exe -w "$module" | tr -d '\r')

registry_values >"$work/before"
"${wine_run[@]}" regsvr32 /s "$windows_module" || {
  echo "capture_registration: regsvr32 could not register $module (exit code $?)" >&2
  exit 1
}
registry_values >"$work/after"
"${wine_run[@]}" regsvr32 /u /s "$windows_module" || {
  echo "capture_registration: regsvr32 could not unregister $module (exit code $?)" >&2
  exit 1
}

LC_ALL=C comm -13 "$work/before" "$work/after" >"$work/added"
# A value that was there before and that the registration changed would be
# removed by the uninstall, taking something of the system's with it.
changed=$(cut -f 1,2 "$work/added" | LC_ALL=C sort -u | LC_ALL=C comm -12 - <(cut -f 1,2 "$work/before" | LC_ALL=C sort -u))
if [[ -n $changed ]]; then
  echo "capture_registration: the registration changes values that were there before: $changed" >&2
  exit 1
fi
if [[ ! -s $work/added ]]; then
  echo "capture_registration: registering $module added nothing to the registry (/reg:$view)" >&2
  exit 1
fi
# The path through the environment: awk -v would read its backslashes as escapes.
MODULE_PATH=$windows_module awk -F '\t' -v OFS='\t' '$4 == ENVIRON["MODULE_PATH"] { $4 = "@MODULE@" } { print }' \
  "$work/added" >"$output"
