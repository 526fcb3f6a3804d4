#!/usr/bin/env bash
# Checks that a built module exports exactly the in-process server's five
# entry points.
#   check_exports.sh nm NM MODULE.so          the native shared object
#   check_exports.sh objdump OBJDUMP MODULE.dll   the Windows DLL
set -euo pipefail

(($# == 3)) || { sed -n '2,5s/^# \{0,1\}//p' "$0" >&2; exit 2; }
kind=$1 tool=$2 module=$3

expected=$(printf '%s\n' DllCanUnloadNow DllGetClassObject DllMain DllRegisterServer DllUnregisterServer)

case $kind in
  nm)
    # Defined dynamic symbols only; the symbol versioning's own entry is no export.
    actual=$("$tool" -D --defined-only --format=posix "$module" | awk '$2 != "A" { print $1 }' | sed 's/@.*//' | sort -u)
    ;;
  objdump)
    # The names of the export table's name pointer table.
    actual=$("$tool" -p "$module" |
      sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/ s/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | sort -u)
    ;;
  *)
    echo "check_exports: unknown kind '$kind'" >&2
    exit 2
    ;;
esac

if [[ $actual != "$expected" ]]; then
  echo "check_exports: $module exports"
  printf '  %s\n' $actual
  echo "instead of"
  printf '  %s\n' $expected
  exit 1
fi
echo "check_exports: $module exports exactly the five entry points"
