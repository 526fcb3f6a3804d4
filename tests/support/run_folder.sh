#!/usr/bin/env bash
# Runs a test's command in a folder of its run, so that two runs of the suites
# at once never write to the same files. A failure's files stay for a look.
#   run_folder.sh own PARENT COMMAND [ARGS...]
#       runs COMMAND in a new folder under PARENT, removed when it succeeds
#   run_folder.sh shared PARENT COMMAND [ARGS...]
#       runs COMMAND in the folder under PARENT that the tests of this run of
#       ctest share (named after ctest's process), made if need be; a failure
#       is noted there
#   run_folder.sh end PARENT
#       removes this run's shared folder unless a failure was noted in it
# The folder is COMMAND's working directory, so its arguments name files in it
# by relative paths. Exit code 77 says that COMMAND skipped, which is no
# failure (ctest's SKIP_RETURN_CODE).
set -euo pipefail

usage() {
  sed -n '2,14s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

(($# >= 2)) || usage
mode=$1 parent=$2
shift 2
mkdir -p "$parent"
# ctest starts each test itself: the tests of one run share their parent.
shared=$parent/ctest-$PPID
readonly failures=.failures
readonly skipped=77

case $mode in
  own)
    (($# >= 1)) || usage
    folder=$(mktemp -d "$parent/run-XXXXXX")
    status=0
    (cd "$folder" && exec "$@") || status=$?
    if ((status == 0 || status == skipped)); then
      rm -rf -- "$folder"
    else
      echo "run_folder: the files of this run are kept in $folder" >&2
    fi
    exit "$status"
    ;;
  shared)
    (($# >= 1)) || usage
    mkdir -p "$shared"
    status=0
    (cd "$shared" && exec "$@") || status=$?
    if ((status != 0 && status != skipped)); then
      printf '%s\n' "$*" >>"$shared/$failures"
    fi
    exit "$status"
    ;;
  end)
    (($# == 0)) || usage
    [[ -d $shared ]] || exit 0
    if [[ -e $shared/$failures ]]; then
      echo "run_folder: the files of this run are kept in $shared, for the failures of:" >&2
      cat "$shared/$failures" >&2
    else
      rm -rf -- "$shared"
    fi
    ;;
  *)
    usage
    ;;
esac
