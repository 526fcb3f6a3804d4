#!/usr/bin/env bash
# Makes the elementary streams that the Windows programs record under Wine:
# two seconds of H.264 (libx264, Annex B, 320x240 at 25 frames per second, no
# B-frames), of HEVC (libx265 with its B-frames and open GOPs, the same size
# and rate, a CRA picture with leading pictures after a second) and of AAC-LC
# (ADTS, 48 kHz stereo), as a recording application's encoders would hand
# them over; for the dialects besides, the same H.264 video in slices of at
# most 255 bytes without SEI (for one-byte lengths), and AAC-LC at 24 kHz
# stereo (the core of an SBR configuration) and 32 kHz mono.
#   make_media.sh FOLDER        writes FOLDER/video.h264, FOLDER/video.hevc,
#                               FOLDER/audio.aac and the others
set -euo pipefail

(($# == 1)) || { sed -n '2,11s/^# \{0,1\}//p' "$0" >&2; exit 2; }
folder=$1

command -v ffmpeg >/dev/null || { echo "make_media: ffmpeg is not installed" >&2; exit 1; }
mkdir -p "$folder"

# Each file is written beside its final name and renamed, so that a reader
# never sees half of one.
make() {
  local name=$1
  shift
  ffmpeg -nostdin -v error -y "$@" "$folder/.$name.partial"
  mv -f "$folder/.$name.partial" "$folder/$name"
}

make video.h264 -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 50 -pix_fmt yuv420p \
  -c:v libx264 -preset veryfast -bf 0 -g 25 -f h264
make video.hevc -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 50 -pix_fmt yuv420p \
  -c:v libx265 -preset fast -g 25 -x265-params log-level=error -f hevc
make audio.aac -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 -c:a aac -b:a 96k -f adts
make video-small-units.h264 -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 50 -pix_fmt yuv420p \
  -c:v libx264 -preset veryfast -bf 0 -g 25 -x264-params slice-max-size=200 -bsf:v filter_units=remove_types=6 -f h264
make audio-24000.aac -f lavfi -i sine=frequency=440:sample_rate=24000 -t 2 -ac 2 -c:a aac -b:a 64k -f adts
make audio-32000-mono.aac -f lavfi -i sine=frequency=440:sample_rate=32000 -t 2 -ac 1 -c:a aac -b:a 48k -f adts
