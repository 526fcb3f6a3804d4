#!/usr/bin/env bash
# Checks run_folder.sh: a command's own folder goes when it succeeds and stays
# when it fails, the commands of one run share their folder, and the end of
# the run removes that folder unless a failure was noted in it.
#   run_folder_test.sh RUN_FOLDER_SCRIPT
set -euo pipefail

(($# == 1)) || { sed -n '2,5s/^# \{0,1\}//p' "$0" >&2; exit 2; }
run_folder=$1
parent=$(mktemp -d)
trap 'rm -rf -- "$parent"' EXIT
failures=0
fail() {
  echo "run_folder_test: $*" >&2
  failures=$((failures + 1))
}
folders() { find "$parent" -mindepth 1 -maxdepth 1 -type d | wc -l; }

"$run_folder" own "$parent" sh -c 'touch made && [ -e made ]' || fail "own: the command did not run in its folder"
(($(folders) == 0)) || fail "own: a succeeded command's folder stayed"

status=0
"$run_folder" own "$parent" sh -c 'touch kept; exit 3' 2>/dev/null || status=$?
((status == 3)) || fail "own: the exit code was $status instead of 3"
[[ -n $(find "$parent" -mindepth 2 -name kept) ]] || fail "own: a failed command's files went"
rm -rf -- "${parent:?}"/*

status=0
"$run_folder" own "$parent" sh -c 'exit 77' || status=$?
((status == 77 && $(folders) == 0)) || fail "own: a skipped command gave $status or kept its folder"

"$run_folder" shared "$parent" touch first
"$run_folder" shared "$parent" test -e first || fail "shared: the second command did not see the first one's file"
"$run_folder" shared "$parent" sh -c 'exit 77' || true
"$run_folder" end "$parent"
(($(folders) == 0)) || fail "end: the folder of a run without failures (one skip) stayed"

"$run_folder" shared "$parent" false || true
"$run_folder" shared "$parent" touch after
"$run_folder" end "$parent" 2>/dev/null || fail "end: a kept folder failed the step"
[[ -n $(find "$parent" -mindepth 2 -name after) ]] || fail "end: the folder of a run with a failure went"

if ((failures > 0)); then
  exit 1
fi
echo "run_folder_test: own, shared and end behave"
