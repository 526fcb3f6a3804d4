#!/usr/bin/env bash
# Times mp4mux against an ffmpeg stream copy and against cat (the floor: the
# same bytes written once) on a generated 1080p30 H.264 stream of about
# 50 Mbit/s and two minutes (about 750 MB) with AAC, inputs in the page cache.
# Prints the three medians, the ratios and mp4mux's peak RSS.
#
#   bench/compare.sh                       # 5 timed runs of each
#   BENCH_RUNS=10 BENCH_DIR=/tmp/b bench/compare.sh
#
# The inputs are made once and kept in BENCH_DIR (default build/bench-media).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${BENCH_RUNS:-5}
dir=${BENCH_DIR:-build/bench-media}
seconds=${BENCH_SECONDS:-120}
mp4mux=build/default/tools/mp4mux/mp4mux

for program in ffmpeg /usr/bin/time; do
  if ! command -v "$program" >/dev/null; then
    echo "compare.sh: $program is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done

mkdir -p "$dir/out"
video=$dir/v.h264
audio=$dir/a.aac

# Noise keeps the encoder at the asked-for rate; ultrafast writes no B-frames.
if [[ ! -s $video ]]; then
  echo "Making $video (1080p30, 50 Mbit/s, ${seconds} s); this takes a few minutes"
  ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -t "$seconds" \
    -vf "noise=alls=24:allf=t" -pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 0 -g 60 \
    -b:v 50M -maxrate 50M -bufsize 50M -f h264 "$video.partial"
  mv "$video.partial" "$video"
fi
if [[ ! -s $audio ]]; then
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$seconds" \
    -ac 2 -c:a aac -b:a 128k -f adts "$audio.partial"
  mv "$audio.partial" "$audio"
fi
echo "Inputs: $(du -m "$video" | cut -f1) MB video, $(du -k "$audio" | cut -f1) KB audio"

names=()
commands=()
if [[ -x $mp4mux ]]; then
  names+=(mp4mux)
  commands+=("$mp4mux --video $video --frame-rate 30 --audio $audio -o $dir/out/mp4mux.mp4 --quiet")
else
  echo "Note: $mp4mux is not built yet; timing ffmpeg and cat only"
fi
names+=(ffmpeg cat)
commands+=("ffmpeg -nostdin -v error -y -f h264 -r 30 -i $video -i $audio -c copy $dir/out/ffmpeg.mp4")
commands+=("cat $video $audio > $dir/out/cat.out")

# Into the page cache before anything is timed.
cat "$video" "$audio" >/dev/null

# Each run starts with the previous outputs gone and written back.
prepare="rm -f $dir/out/*; sync"
declare -A median
if command -v hyperfine >/dev/null; then
  arguments=(--warmup 1 --runs "$runs" --prepare "$prepare" --export-csv "$dir/times.csv" --style basic)
  for i in "${!names[@]}"; do
    arguments+=(-n "${names[$i]}" "${commands[$i]}")
  done
  hyperfine "${arguments[@]}"
  while IFS=, read -r command _ _ med _; do
    [[ $command == command ]] && continue
    median[$command]=$med
  done <"$dir/times.csv"
else
  echo "hyperfine is not installed (scripts/install-deps.sh adds it); timing with a loop"
  for i in "${!names[@]}"; do
    bash -c "${commands[$i]}"  # warm-up
    times=()
    for ((run = 0; run < runs; run++)); do
      bash -c "$prepare"
      started=$(date +%s.%N)
      bash -c "${commands[$i]}"
      times+=("$(echo "$(date +%s.%N) - $started" | bc -l)")
    done
    median[${names[$i]}]=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END {
      print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
  done
fi

echo
echo "Medians of $runs runs:"
for name in "${names[@]}"; do
  printf '  %-7s %8.3f s\n' "$name" "${median[$name]}"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "Ratios:"
if [[ -n ${median[mp4mux]:-} ]]; then
  echo "  mp4mux / ffmpeg = $(ratio "${median[mp4mux]}" "${median[ffmpeg]}")  (target: at most 0.6)"
  echo "  mp4mux / cat    = $(ratio "${median[mp4mux]}" "${median[cat]}")  (aim: 1.5)"
fi
echo "  ffmpeg / cat    = $(ratio "${median[ffmpeg]}" "${median[cat]}")"

if [[ -x $mp4mux ]]; then
  # Prepared as the timed runs are: while the runs before are still being
  # written back, writing lags behind reading and the muxer holds what it has
  # not written yet.
  bash -c "$prepare"
  rss=$(/usr/bin/time -f %M "$mp4mux" --video "$video" --frame-rate 30 --audio "$audio" \
    -o "$dir/out/mp4mux.mp4" --quiet 2>&1 >/dev/null | tail -1)
  echo "mp4mux peak RSS: $((rss / 1024)) MiB  (target: at most 128 MiB)"
fi
