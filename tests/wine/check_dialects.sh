#!/usr/bin/env bash
# Checks each recording that wine_dialect_recording_tests listed in its
# manifest against the encoder output it was made from, with tools nobody
# here wrote: the pictures decode to the encoder's own (framemd5), the video
# samples are the encoder's access units (compared as ffmpeg's own MP4 of the
# stream holds them, parameter sets set aside), the audio samples its raw
# frames, ffmpeg decodes all of it without a word, and the sound lasts what
# its frames hold in ffprobe, mp4box.js and GStreamer, also when its
# configuration signals SBR (whose decoder outputs twice the rate).
#   check_dialects.sh RECORDINGS MEDIA
# Each manifest line: RECORDING VIDEO|- AUDIO sbr|plain, files of MEDIA.
set -euo pipefail

(($# == 2)) || { sed -n '2,11s/^# \{0,1\}//p' "$0" >&2; exit 2; }
recordings=$1 media=$2
js=$(cd "$(dirname "$0")/../js" && pwd)

for tool in ffprobe ffmpeg gst-launch-1.0 node; do
  command -v "$tool" >/dev/null || { echo "check_dialects: $tool is not installed" >&2; exit 1; }
done
[[ -s $recordings/manifest ]] || { echo "check_dialects: $recordings/manifest is missing or empty" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "check_dialects: $*" >&2
  failures=$((failures + 1))
}

# The size and hash of each frame ffmpeg makes of `input` with `options`.
frames() {
  local input=$1
  shift
  ffmpeg -nostdin -v error -i "$input" "$@" -f framemd5 - | awk -F', *' '!/^#/ { print $5, $6 }'
}

# Whether `actual` seconds are within `slack` of `expected`.
near() {
  awk -v actual="$1" -v expected="$2" -v slack="$3" \
    'BEGIN { d = actual - expected; exit !(actual != "N/A" && d <= slack && -d <= slack) }'
}

# ffprobe's `entry` of the recording's first stream of `kind`.
probe() {
  ffprobe -v error -select_streams "$2:0" -show_entries "stream=$3" -of default=noprint_wrappers=1:nokey=1 "$1"
}

check_video() {
  local recording=$1 source=$2
  [[ $(frames "$recording" -map 0:v) == "$(frames "$source")" ]] ||
    fail "$recording: its pictures are not those of $source"
  # ffmpeg's MP4 keeps the parameter sets in the samples; both set aside
  # (H.264's SPS and PPS, HEVC's VPS, SPS and PPS).
  local reference=$work/$(basename "$source").mp4
  [[ -s $reference ]] || ffmpeg -nostdin -v error -y -i "$source" -c copy "$reference"
  local types='7|8'
  [[ $source == *.hevc ]] && types='32|33|34'
  local sets=(-c copy -bsf:v "filter_units=remove_types=$types")
  [[ $(frames "$recording" -map 0:v "${sets[@]}") == "$(frames "$reference" -map 0:v "${sets[@]}")" ]] ||
    fail "$recording: its video samples are not the access units of $source"
}

check_audio() {
  local recording=$1 source=$2 mode=$3
  [[ $(frames "$recording" -map 0:a -c copy) == "$(frames "$source" -c copy -bsf:a aac_adtstoasc)" ]] ||
    fail "$recording: its audio samples are not the frames of $source"
  local rate count seconds
  rate=$(probe "$source" a sample_rate)
  count=$(ffprobe -v error -count_packets -select_streams a:0 -show_entries stream=nb_read_packets \
    -of default=noprint_wrappers=1:nokey=1 "$source")
  seconds=$(awk -v n="$count" -v r="$rate" 'BEGIN { print n * 1024 / r }')
  local output=$rate
  [[ $mode == sbr ]] && output=$((2 * rate))
  [[ $(probe "$recording" a sample_rate) == "$output" ]] ||
    fail "$recording: a decoder outputs $(probe "$recording" a sample_rate) Hz instead of $output Hz"
  local probed parsed played
  probed=$(probe "$recording" a duration)
  parsed=$(node "$js/mp4info.mjs" "$recording" |
    node -e 'let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
      const t = JSON.parse(s).tracks.find((x) => x.codec.startsWith("mp4a"));
      console.log(t.duration / t.timescale); });')
  played=$(timeout --kill-after=10 120 gst-launch-1.0 -v filesrc location="$recording" ! qtdemux name=demux demux.audio_0 ! \
    identity silent=false ! fakesink 2>&1 |
    sed -n 's/.*pts: \([0-9]*\):\([0-9]*\):\([0-9.]*\), duration: \([0-9]*\):\([0-9]*\):\([0-9.]*\).*/\1 \2 \3 \4 \5 \6/p' |
    awk '{ end = ($1 * 60 + $2) * 60 + $3 + ($4 * 60 + $5) * 60 + $6; if (end > last) last = end } END { print last }')
  near "$probed" "$seconds" 0.001 || fail "$recording: ffprobe gives the audio $probed s instead of $seconds s"
  near "$parsed" "$seconds" 0.001 || fail "$recording: mp4box.js gives the audio $parsed s instead of $seconds s"
  near "$played" "$seconds" 0.001 || fail "$recording: GStreamer plays the audio $played s instead of $seconds s"
}

checked=0
# The manifest comes on its own descriptor: the tools read their standard input.
while read -r name video audio mode <&3; do
  recording=$recordings/$name
  if [[ ! -s $recording ]]; then
    fail "$recording is missing or empty"
    continue
  fi
  expected='audio'
  [[ $video != - ]] && expected='video audio'
  streams=$(ffprobe -v error -show_entries stream=codec_type -of default=noprint_wrappers=1:nokey=1 "$recording" |
    sort -r | paste -sd ' ')
  [[ $streams == "$expected" ]] || fail "$recording has the streams '$streams' instead of '$expected'"
  decode_errors=$(ffmpeg -nostdin -v error -i "$recording" -f null - 2>&1) || fail "ffmpeg cannot decode $recording"
  [[ -z $decode_errors ]] || fail "$recording: ffmpeg reports while decoding: $decode_errors"
  [[ $video != - ]] && check_video "$recording" "$media/$video"
  check_audio "$recording" "$media/$audio" "$mode"
  checked=$((checked + 1))
done 3<"$recordings/manifest" </dev/null

if ((failures > 0)); then
  exit 1
fi
echo "check_dialects: $checked recordings hold their encoders' pictures and sound exactly"
