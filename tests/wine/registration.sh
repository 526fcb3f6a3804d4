#!/usr/bin/env bash
# Registers the muxer DLL with Wine's regsvr32 and checks what the registry and
# the filter mapper then hold; unregisters it and checks that both are gone.
#   registration.sh PREFIX register|unregister DLL VIEW [MAPPER_CHECK]
#   registration.sh PREFIX registered|unregistered DLL VIEW [MAPPER_CHECK]
# VIEW is the DLL's registry view, 64 for an x64 DLL and 32 for an x86 one:
# each architecture has its own, and `reg` reads the one it is told to.
# MAPPER_CHECK is the cross-built muxer_mapper_check program of the DLL's
# architecture; without it the filter mapper is not looked at. register and
# unregister run regsvr32 twice, as an installer run again would: the second
# must succeed and change nothing. The first is silent (/s), as installers call
# it; the second says what it did, or what failed. registered and unregistered
# only check.
set -euo pipefail

usage() {
  sed -n '2,13s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

(($# == 4 || $# == 5)) || usage
prefix=$1 action=$2 module=$3 view=$4 mapper_check=${5:-}
[[ $view == 64 || $view == 32 ]] || usage

wine_run=("$(dirname "$0")/../../scripts/wine-run.sh" "$prefix" run)
readonly class_key='HKCR\CLSID\{6B1E4C20-3A7D-4F58-9C2E-81D04A7B5E93}'
failures=0

fail() {
  echo "registration: $*" >&2
  failures=$((failures + 1))
}

# A REG_SZ value in the DLL's view as `reg query KEY /ve` or `reg query KEY /v
# NAME` prints it; reg ends its lines the Windows way.
reg_value() {
  local key=$1 name=$2
  local selector=(/v "$name")
  [[ $name == '(Default)' ]] && selector=(/ve)
  "${wine_run[@]}" reg query "$key" "${selector[@]}" "/reg:$view" 2>/dev/null | tr -d '\r' |
    awk -F '    ' -v name="$name" '$2 == name && $3 == "REG_SZ" { print $4 }' || true
}

expect_value() {
  local key=$1 name=$2 expected=$3 actual
  actual=$(reg_value "$key" "$name")
  [[ $actual == "$expected" ]] || fail "$key $name (/reg:$view) is '$actual' instead of '$expected'"
}

expect_registered() {
  expect_value "$class_key" '(Default)' 'Orvelle MP4 Muxer'
  expect_value "$class_key\\InprocServer32" '(Default)' "$windows_module"
  expect_value "$class_key\\InprocServer32" ThreadingModel Both
  if [[ -n $mapper_check ]]; then
    "${wine_run[@]}" "$mapper_check" registered || fail "the mapper does not offer the muxer as registered"
  fi
}

expect_unregistered() {
  if "${wine_run[@]}" reg query "$class_key" "/reg:$view" >/dev/null 2>&1; then
    fail "$class_key (/reg:$view) is still there"
  fi
  if [[ -n $mapper_check ]]; then
    "${wine_run[@]}" "$mapper_check" unregistered || fail "the mapper still offers the muxer"
  fi
}

windows_module=$("${wine_run[@]}" winepath.exe -w "$module" | tr -d '\r')

case $action in
  register)
    "${wine_run[@]}" regsvr32 /s "$windows_module" || fail "regsvr32 /s failed (exit code $?)"
    "${wine_run[@]}" regsvr32 "$windows_module" || fail "regsvr32 again failed (exit code $?)"
    expect_registered
    ;;
  unregister)
    "${wine_run[@]}" regsvr32 /u /s "$windows_module" || fail "regsvr32 /u /s failed (exit code $?)"
    "${wine_run[@]}" regsvr32 /u "$windows_module" || fail "regsvr32 /u again failed (exit code $?)"
    expect_unregistered
    ;;
  registered)
    expect_registered
    ;;
  unregistered)
    expect_unregistered
    ;;
  *)
    echo "registration: unknown action '$action'" >&2
    exit 2
    ;;
esac

if ((failures > 0)); then
  echo "registration: $action $module: $failures check(s) failed" >&2
  exit 1
fi
echo "registration: $action $module: as expected in the registry (/reg:$view)${mapper_check:+ and the filter mapper}"
