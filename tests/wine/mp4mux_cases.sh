#!/usr/bin/env bash
# mp4mux.exe under Wine as a user runs it, for what its Windows code does its
# own way: the command line and the exit codes, opening and reading the inputs
# (files, standard input as a file and as a pipe), the file of its own beside
# the output and what it leaves of the user's files, and --recover, which
# reads its file through the MP4 library's own Windows code.
#   mp4mux_cases.sh command-line|inputs|output|recovery PREFIX MP4MUX MEDIA_DIR WORK_DIR
# MEDIA_DIR holds video.h264 and audio.aac (make_media.sh); WORK_DIR is made
# anew, and mp4mux runs in it.
set -euo pipefail

(($# == 5)) || { sed -n '2,8s/^# \{0,1\}//p' "$0" >&2; exit 2; }
group=$1 prefix=$2 mp4mux=$3 media=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
[[ $media == /* ]] || media=$PWD/$media
wine_run=("$here/../../scripts/wine-run.sh" "$prefix" run)

rm -rf -- "$work"
mkdir -p "$work"
cd "$work"
cp "$media/video.h264" "$media/audio.aac" .

failures=0
fail() {
  echo "mp4mux_cases: $*" >&2
  failures=$((failures + 1))
}

# Runs mp4mux with ARGS; its exit code, output and errors (without Windows
# line ends) land in $code, $output and $errors.
mux() {
  code=0
  "${wine_run[@]}" "$mp4mux" "$@" >out.txt 2>err.txt || code=$?
  output=$(tr -d '\r' <out.txt) errors=$(tr -d '\r' <err.txt)
}

expect() {
  local what=$1 wanted_code=$2 wanted_text=$3
  [[ $code == "$wanted_code" ]] || fail "$what: exit code $code instead of $wanted_code ($errors)"
  [[ $output$errors == *"$wanted_text"* ]] || fail "$what: '$wanted_text' not said: $output$errors"
}

no_partial_file() {
  local leftovers
  leftovers=$(find . -name '*.partial' | paste -sd ' ')
  [[ -z $leftovers ]] || fail "$1: partial files left behind: $leftovers"
}

command_line() {
  mux --help
  expect "--help" 0 "usage: mp4mux --video in.h264"
  mux --version
  expect "--version" 0 "mp4mux "
  # A table of refusals: what was given, the exit code, what is said.
  local cases=(
    "unknown option|2|unknown option '--bogus'|--bogus --video video.h264 -o out.mp4"
    "no output|2|no output: give the MP4 file to write with -o|--video video.h264"
    "no input|2|usage: mp4mux|-o out.mp4"
    "standard input twice|2|standard input (-) can be only one of the inputs|--video - --audio - -o out.mp4"
    "a rate the muxer cannot take|2|--frame-rate|--video video.h264 --frame-rate 0 -o out.mp4"
  )
  local entry what wanted_code wanted_text arguments
  for entry in "${cases[@]}"; do
    IFS='|' read -r what wanted_code wanted_text arguments <<<"$entry"
    read -ra arguments <<<"$arguments"
    mux "${arguments[@]}"
    expect "$what" "$wanted_code" "$wanted_text"
  done
  [[ ! -e out.mp4 ]] || fail "a refused command line left out.mp4"
}

inputs() {
  printf 'not a stream' >notes.h264
  : >empty.h264
  mux --video absent.h264 -o out.mp4
  expect "a missing input" 3 "absent.h264: cannot be opened"
  mux --video notes.h264 -o out.mp4
  expect "an input that is no stream" 3 "notes.h264: not an H.264 or HEVC Annex B stream"
  mux --video empty.h264 -o out.mp4
  expect "an empty input" 3 "empty.h264: the file is empty"
  [[ ! -e out.mp4 ]] || fail "a refused input left out.mp4"
  no_partial_file "refused inputs"

  # Standard input as a file and as a pipe, for either stream.
  code=0
  "${wine_run[@]}" "$mp4mux" --video - --frame-rate 25 --audio audio.aac -o redirected.mp4 --quiet \
    <video.h264 >out.txt 2>err.txt || code=$?
  [[ $code == 0 ]] || fail "video from a redirected standard input: exit code $code ($(<err.txt))"
  code=0
  cat audio.aac | "${wine_run[@]}" "$mp4mux" --video video.h264 --frame-rate 25 --audio - -o piped.mp4 --quiet \
    >out.txt 2>err.txt || code=$?
  [[ $code == 0 ]] || fail "audio from a pipe: exit code $code ($(<err.txt))"
  local recording
  for recording in redirected.mp4 piped.mp4; do
    "$here/check_recording.sh" "$recording" video.h264 audio.aac || fail "$recording is not the whole recording"
  done
}

output() {
  # What the user has stays as it was when the recording fails.
  printf 'precious' >kept.mp4
  printf 'not a stream' >notes.h264
  mux --video notes.h264 -o kept.mp4
  expect "a failed recording over a file" 3 "not an H.264 or HEVC Annex B stream"
  [[ $(<kept.mp4) == precious ]] || fail "a failed recording changed the file it was to replace"
  mux --video video.h264 -o missing-folder/out.mp4
  expect "an output in a missing folder" 4 "the output file cannot be created"
  mkdir folder.mp4
  mux --video video.h264 -o folder.mp4
  expect "an output that is a folder" 2 "folder.mp4"
  [[ -d folder.mp4 && -z $(ls -A folder.mp4) ]] || fail "the folder named as the output was changed"
  mux --video video.h264 -o video.h264
  expect "an output over the input" 2 "the output would overwrite the input"
  cmp -s video.h264 "$media/video.h264" || fail "the input named as the output was changed"
  no_partial_file "refused outputs"

  # A finished recording replaces the file, in one step.
  mux --video video.h264 --frame-rate 25 --audio audio.aac -o kept.mp4 --quiet
  expect "a recording over a file" 0 ""
  "$here/check_recording.sh" kept.mp4 video.h264 audio.aac || fail "the replaced file is not the recording"
  no_partial_file "a finished recording"
}

recovery() {
  # A finished recording is taken from its index, whole, and left as it was.
  mux --video video.h264 --frame-rate 25 --audio audio.aac -o recorded.mp4 --quiet
  expect "a recording to recover" 0 ""
  cp recorded.mp4 recorded.copy
  mux --recover recorded.mp4 -o recovered.mp4
  expect "a recovery" 0 "recovered.mp4: recovered 2 tracks"
  "$here/check_recording.sh" recovered.mp4 video.h264 audio.aac || fail "the recovered file is not the recording"
  cmp -s recorded.mp4 recorded.copy || fail "the recovery changed the file it read"
  mux --recover video.h264 -o refused.mp4
  expect "a recovery of a stream" 3 "video.h264: is not an MP4 file"
  [[ ! -e refused.mp4 ]] || fail "a refused recovery left refused.mp4"
  mux --recover absent.partial -o refused.mp4
  expect "a recovery of a missing file" 3 "absent.partial: cannot be opened"
  mux --recover recorded.mp4 -o recorded.mp4
  expect "a recovery over the file it reads" 2 "the output would overwrite the input"
  cmp -s recorded.mp4 recorded.copy || fail "a refused recovery changed the file it was to read"
  no_partial_file "recoveries"
}

case $group in
  command-line) command_line ;;
  inputs) inputs ;;
  output) output ;;
  recovery) recovery ;;
  *) echo "mp4mux_cases: unknown group '$group'" >&2; exit 2 ;;
esac
if ((failures > 0)); then
  echo "mp4mux_cases: $group: $failures check(s) failed" >&2
  exit 1
fi
echo "mp4mux_cases: $group: mp4mux.exe does under Wine what it does natively"
