#!/usr/bin/env bash
# Checks HEVC files recorded under Wine, with tools nobody here wrote, against
# the file mp4mux made of the same stream: each has the same bytes as it
# (the file's times fixed by SOURCE_DATE_EPOCH), one HEVC track that ffprobe
# reads with every picture of the stream, decoding as the stream itself
# decodes (framemd5) and without a word from ffmpeg.
#   check_same_recording.sh STREAM.hevc MP4MUX.mp4 RECORDING.mp4...
set -euo pipefail

(($# >= 3)) || { sed -n '2,7s/^# \{0,1\}//p' "$0" >&2; exit 2; }
stream=$1 expected=$2
shift 2

for tool in ffprobe ffmpeg cmp; do
  command -v "$tool" >/dev/null || { echo "check_same_recording: $tool is not installed" >&2; exit 1; }
done
[[ -s $expected ]] || { echo "check_same_recording: $expected is missing or empty" >&2; exit 1; }

failures=0
fail() {
  echo "check_same_recording: $*" >&2
  failures=$((failures + 1))
}

for recording in "$@"; do
  cmp -s "$expected" "$recording" || fail "$recording differs from $expected"
done

probed=$(ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames \
  -of default=noprint_wrappers=1:nokey=1 "$expected" | paste -sd ' ')
frames=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames \
  -of default=noprint_wrappers=1:nokey=1 "$stream")
[[ $probed == "hevc $frames" ]] || fail "$expected holds '$probed' instead of 'hevc $frames'"

hashes() {
  ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -fps_mode passthrough -f framemd5 - | grep -v '^#' | awk -F, '{ print $NF }'
}
[[ $(hashes "$expected") == $(hashes "$stream") ]] || fail "$expected does not decode to the stream's pictures"

decode_errors=$(ffmpeg -nostdin -v error -i "$expected" -f null - 2>&1) || fail "ffmpeg cannot decode $expected"
[[ -z $decode_errors ]] || fail "ffmpeg reports while decoding $expected: $decode_errors"

if ((failures > 0)); then
  exit 1
fi
echo "check_same_recording: $* hold the bytes of $expected, which decodes to the pictures of $stream"
