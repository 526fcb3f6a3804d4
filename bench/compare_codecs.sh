#!/usr/bin/env bash
# Times mp4mux on HEVC against mp4mux on H.264 of the same size: 1080p30
# streams of about 50 Mbit/s (libx265 and libx264, each held to the rate by
# noise), video alone, inputs in the page cache. Prints each median, the
# input's bytes per second, and the ratio of the two; HEVC should take no
# longer per byte than H.264.
#
#   bench/compare_codecs.sh                 # 5 timed runs of each
#   BENCH_RUNS=10 BENCH_SECONDS=60 bench/compare_codecs.sh
#
# The inputs are made once and kept in BENCH_DIR (default build/bench-codecs).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${BENCH_RUNS:-5}
dir=${BENCH_DIR:-build/bench-codecs}
seconds=${BENCH_SECONDS:-30}
mp4mux=build/default/tools/mp4mux/mp4mux

for program in ffmpeg hyperfine; do
  if ! command -v "$program" >/dev/null; then
    echo "compare_codecs.sh: $program is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done
if [[ ! -x $mp4mux ]]; then
  echo "compare_codecs.sh: $mp4mux is not built; build the default preset first" >&2
  exit 1
fi

# The stream `file`, made with the encoder and its rate options that follow.
make_input() {
  local file=$1
  shift
  if [[ ! -s $file ]]; then
    echo "Making $file (1080p30, 50 Mbit/s, ${seconds} s); this takes a few minutes"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -t "$seconds" \
      -vf "noise=alls=24:allf=t" -pix_fmt yuv420p "$@" "$file.partial"
    mv "$file.partial" "$file"
  fi
}

mkdir -p "$dir/out"
make_input "$dir/v.h264" -c:v libx264 -preset ultrafast -g 60 -b:v 50M -maxrate 50M -bufsize 50M -f h264
make_input "$dir/v.hevc" -c:v libx265 -preset ultrafast -g 60 \
  -x265-params "log-level=error:bitrate=50000:vbv-maxrate=50000:vbv-bufsize=50000" -f hevc
cat "$dir/v.h264" "$dir/v.hevc" >/dev/null

hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $dir/out/*; sync" --export-csv "$dir/times.csv" --style basic \
  -n h264 "$mp4mux --video $dir/v.h264 -o $dir/out/h264.mp4 --quiet" \
  -n hevc "$mp4mux --video $dir/v.hevc -o $dir/out/hevc.mp4 --quiet"

declare -A median
while IFS=, read -r command _ _ med _; do
  [[ $command == command ]] && continue
  median[$command]=$med
done <"$dir/times.csv"

echo
for codec in h264 hevc; do
  bytes=$(stat -c %s "$dir/v.$codec")
  awk -v name="$codec" -v b="$bytes" -v t="${median[$codec]}" \
    'BEGIN { printf "  %-5s %7.1f MB in %6.3f s: %7.1f MB/s\n", name, b / 1e6, t, b / 1e6 / t }'
done
awk -v h="${median[h264]}" -v e="${median[hevc]}" -v hb="$(stat -c %s "$dir/v.h264")" \
  -v eb="$(stat -c %s "$dir/v.hevc")" \
  'BEGIN { printf "  time per byte, HEVC / H.264 = %.2f  (target: at most 1.1)\n", (e / eb) / (h / hb) }'
