#!/usr/bin/env bash
# Runs console_interrupt.exe (Ctrl-C or Ctrl-Break to a recording of
# mp4mux.exe) under Wine in a terminal, which gives it a console, and checks
# natively that the file it leaves holds every picture fed before the
# interrupt (fed.h264) but the last, whose end (the next picture's start) had
# not come, so that it may have been cut anywhere: decodable.
#   console_interrupt.sh PREFIX ctrl-c|ctrl-break CONSOLE_INTERRUPT MP4MUX MEDIA_DIR WORK_DIR
# Exits with 77, as the program does, when Wine does not send the event.
set -euo pipefail

(($# == 6)) || { sed -n '2,7s/^# \{0,1\}//p' "$0" >&2; exit 2; }
prefix=$1 event=$2 program=$3 mp4mux=$4 media=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)
[[ $media == /* ]] || media=$PWD/$media

rm -rf -- "$work"
mkdir -p "$work"
cd "$work"
command=$(printf '%q ' "$here/../../scripts/wine-run.sh" "$prefix" run "$program" "$event" "$mp4mux" \
  "$media/video.h264" recording.mp4)
status=0
# script's terminal: the console's output comes with its control sequences.
script -qec "stty cols 200; $command" /dev/null </dev/null >console.log 2>&1 || status=$?
sed -e 's/\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' console.log | tr -d '\r' | grep -a '^console_interrupt' || true
((status == 0)) || exit "$status"

frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
  -of default=noprint_wrappers=1:nokey=1 recording.mp4)
fed=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
  -of default=noprint_wrappers=1:nokey=1 fed.h264)
if ! ((frames > 0 && frames == fed - 1)); then
  echo "console_interrupt: the recording holds $frames pictures instead of all but the last of the $fed fed" \
    "before $event" >&2
  exit 1
fi
decode_errors=$(ffmpeg -nostdin -v error -i recording.mp4 -f null - 2>&1) || true
[[ -z $decode_errors ]] || { echo "console_interrupt: ffmpeg reports: $decode_errors" >&2; exit 1; }
echo "console_interrupt: after $event the recording holds the $frames pictures fed before the last, decodable"
