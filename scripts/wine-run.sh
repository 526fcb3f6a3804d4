#!/usr/bin/env bash
# Runs Windows programs of the cross build under Wine, in a prefix of their own.
#
#   wine-run.sh PREFIX setup                 make the prefix (once) and start its server
#   wine-run.sh PREFIX run [--timeout S] PROGRAM [ARGS...]
#                                            run PROGRAM (a .exe path or a Wine tool such
#                                            as regsvr32) and exit with its exit code
#   wine-run.sh PREFIX stop                  end the prefix's server and all its programs
#
# Every Wine call is bounded by `timeout`, nothing needs a display, and Wine's own
# diagnostics are off so that a program's output is its own. Several `run` calls
# may share a prefix at once: the prefix is made under a lock by whichever call
# comes first (ctest's setup fixture, normally).
set -euo pipefail

usage() {
  sed -n '2,8s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

(($# >= 2)) || usage
prefix=$1
command=$2
shift 2

[[ $prefix == /* ]] || prefix=$PWD/$prefix
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

readonly ready_marker=$prefix/.orvelle-prefix-ready
readonly setup_timeout=240
readonly server_linger=30

# The Wine installation a prefix is made by: its packages (Debian's wine64 and
# wine32 are separate) or, elsewhere, its version.
wine_installation() {
  if command -v dpkg-query >/dev/null; then
    dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package} ${Version}\n' 'wine*' 'libwine*' 2>/dev/null |
      awk '$1 == "ii" { print $2, $3 }' | sort
  fi
  timeout 30 wine --version 2>/dev/null || true
}

# Makes the prefix unless it is already complete; wineboot finishes a prefix
# that an interrupted setup left half-made. A prefix that another Wine
# installation made (an upgrade, or its 32-bit side added since) no longer
# starts, so the ready marker names the installation and a prefix made by
# another one is made anew.
ensure_prefix() {
  mkdir -p "$(dirname "$prefix")"
  exec {lock}>"$prefix.lock"
  flock "$lock"
  local installation
  installation=$(wine_installation)
  if [[ -e $ready_marker && $(<"$ready_marker") != "$installation" ]]; then
    echo "wine-run: the Wine installation changed since $prefix was made; making it anew" >&2
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    timeout 30 wineserver -w >/dev/null 2>&1 || true
    rm -rf -- "$prefix"
  fi
  if [[ ! -e $ready_marker ]]; then
    echo "wine-run: creating the Wine prefix $prefix" >&2
    if ! timeout -k 10 "$setup_timeout" wineboot -i >/dev/null 2>&1 ||
       ! timeout -k 10 "$setup_timeout" wineserver -w; then
      echo "wine-run: wineboot did not complete within ${setup_timeout} s" >&2
      timeout 30 wineserver -k >/dev/null 2>&1 || true
      exit 1
    fi
    printf '%s\n' "$installation" >"$ready_marker"
  fi
  exec {lock}>&-
}

# Starts the prefix's server unless it runs already (wineserver then answers 2).
# It lingers a while once idle, so that the programs of one test run share it,
# and ends by itself in case the stop step never comes. The first program of a
# server session also starts Wine's system processes, which live as long as the
# server: a throwaway program starts them here with no output, because inheriting
# a test's output pipe they would keep ctest waiting for the server to end.
start_server() {
  local status=0
  timeout 30 wineserver -p"$server_linger" </dev/null >/dev/null 2>&1 || status=$?
  if ((status == 0)); then
    timeout -k 10 60 wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || status=$?
  elif ((status == 2)); then
    status=0
  fi
  if ((status != 0)); then
    echo "wine-run: the Wine server did not start (exit code $status)" >&2
    exit 1
  fi
}

case $command in
  setup)
    (($# == 0)) || usage
    ensure_prefix
    start_server
    ;;
  run)
    program_timeout=280
    if [[ ${1:-} == --timeout ]]; then
      (($# >= 2)) || usage
      program_timeout=$2
      shift 2
    fi
    (($# >= 1)) || usage
    ensure_prefix
    start_server
    status=0
    timeout -k 10 "$program_timeout" wine "$@" || status=$?
    if ((status == 124 || status == 137)); then
      echo "wine-run: $1 did not finish within ${program_timeout} s" >&2
    fi
    exit "$status"
    ;;
  stop)
    (($# == 0)) || usage
    [[ -d $prefix ]] || exit 0
    # -k answers 1 when no server is running; -w then confirms it is gone.
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    timeout 30 wineserver -w
    ;;
  *)
    usage
    ;;
esac
