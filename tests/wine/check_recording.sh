#!/usr/bin/env bash
# Checks an MP4 file recorded under Wine against the elementary streams it was
# recorded from, with tools nobody here wrote: ffprobe finds one H.264 and one
# AAC track with the streams' picture size, sample rate, channels and sample
# counts, and durations that match the counts; ffmpeg decodes all of it
# without a word.
#   check_recording.sh RECORDING.mp4 VIDEO.h264 AUDIO.aac
set -euo pipefail

(($# == 3)) || { sed -n '2,7s/^# \{0,1\}//p' "$0" >&2; exit 2; }
recording=$1 video=$2 audio=$3

for tool in ffprobe ffmpeg; do
  command -v "$tool" >/dev/null || { echo "check_recording: $tool is not installed" >&2; exit 1; }
done
[[ -s $recording ]] || { echo "check_recording: $recording is missing or empty" >&2; exit 1; }
if ! opened=$(ffprobe -v error "$recording" 2>&1) || [[ -n $opened ]]; then
  echo "check_recording: ffprobe cannot read $recording: $opened" >&2
  exit 1
fi

failures=0
fail() {
  echo "check_recording: $recording: $*" >&2
  failures=$((failures + 1))
}

# The values of the stream's `entries` (ffprobe's order), one line.
probe() {
  local file=$1 stream=$2 entries=$3
  ffprobe -v error -count_packets -select_streams "$stream" -show_entries "stream=$entries" \
    -of default=noprint_wrappers=1:nokey=1 "$file" | paste -sd ' '
}

# Whether `actual` seconds are within `slack` of `expected`.
near() {
  awk -v actual="$1" -v expected="$2" -v slack="$3" \
    'BEGIN { d = actual - expected; exit !(actual != "N/A" && d <= slack && -d <= slack) }'
}

streams=$(probe "$recording" '' codec_type)
[[ $streams == 'video audio' || $streams == 'audio video' ]] || fail "has the streams '$streams'"

readonly video_entries=codec_name,width,height,nb_read_packets
readonly audio_entries=codec_name,sample_rate,channels,nb_read_packets
recorded_video=$(probe "$recording" v:0 "$video_entries")
recorded_audio=$(probe "$recording" a:0 "$audio_entries")
source_video=$(probe "$video" v:0 "$video_entries")
source_audio=$(probe "$audio" a:0 "$audio_entries")
[[ $recorded_video == "$source_video" ]] ||
  fail "video ($video_entries) is '$recorded_video' instead of '$source_video'"
[[ $recorded_audio == "$source_audio" ]] ||
  fail "audio ($audio_entries) is '$recorded_audio' instead of '$source_audio'"

# Durations within one frame of what the counts give.
frame_rate=$(probe "$video" v:0 r_frame_rate)
read -r _ _ _ video_frames <<<"$source_video"
read -r _ sample_rate _ audio_frames <<<"$source_audio"
video_seconds=$(awk -v n="$video_frames" -v r="$frame_rate" 'BEGIN { split(r, f, "/"); print n * f[2] / f[1] }')
frame_seconds=$(awk -v r="$frame_rate" 'BEGIN { split(r, f, "/"); print f[2] / f[1] }')
audio_seconds=$(awk -v n="$audio_frames" -v r="$sample_rate" 'BEGIN { print n * 1024 / r }')
audio_frame_seconds=$(awk -v r="$sample_rate" 'BEGIN { print 1024 / r }')
recorded_video_seconds=$(probe "$recording" v:0 duration)
recorded_audio_seconds=$(probe "$recording" a:0 duration)
near "$recorded_video_seconds" "$video_seconds" "$frame_seconds" ||
  fail "video lasts $recorded_video_seconds s instead of $video_seconds s"
near "$recorded_audio_seconds" "$audio_seconds" "$audio_frame_seconds" ||
  fail "audio lasts $recorded_audio_seconds s instead of $audio_seconds s"

decode_errors=$(ffmpeg -nostdin -v error -i "$recording" -f null - 2>&1) || fail "ffmpeg cannot decode it"
[[ -z $decode_errors ]] || fail "ffmpeg reports while decoding: $decode_errors"

if ((failures > 0)); then
  exit 1
fi
echo "check_recording: $recording holds the H.264 and AAC streams, decodable"
