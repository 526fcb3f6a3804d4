#!/usr/bin/env bash
# Builds everything natively, makes a five-second sample with ffmpeg (a test
# pattern and a tone: H.264 without B-frames, AAC in ADTS), muxes it with
# mp4mux and shows what ffprobe makes of the result.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --parallel

demo=build/demo
mkdir -p "$demo"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=640x360:rate=30" -t 5 -pix_fmt yuv420p \
  -c:v libx264 -bf 0 -f h264 "$demo/sample.h264"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 5 -ac 2 \
  -c:a aac -f adts "$demo/sample.aac"

build/default/tools/mp4mux/mp4mux --video "$demo/sample.h264" --frame-rate 30 \
  --audio "$demo/sample.aac" -o "$demo/sample.mp4"
echo
ffprobe -hide_banner "$demo/sample.mp4"
