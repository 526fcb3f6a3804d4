#!/usr/bin/env bash
# Times mp4mux against an ffmpeg stream copy and against cat (the floor: the
# same bytes written once) on a generated 1080p30 H.264 stream of about
# 50 Mbit/s and two minutes (about 750 MB) with AAC, inputs in the page cache.
# Prints the three medians, the ratios, and mp4mux's peak RSS and minor page
# faults beside cat's, on that input and on one three times as long, through
# which memory must not grow.
#
#   bench/compare.sh                       # 5 timed runs of each
#   BENCH_RUNS=10 BENCH_DIR=/tmp/b bench/compare.sh
#   BENCH_LONG=0 bench/compare.sh          # without the long input
#
# The inputs are made once and kept in BENCH_DIR (default build/bench-media)
# and BENCH_DIR-long.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${BENCH_RUNS:-5}
dir=${BENCH_DIR:-build/bench-media}
seconds=${BENCH_SECONDS:-120}
long_dir=${dir}-long
long_seconds=$((seconds * 3))
with_long=${BENCH_LONG:-1}
memory_runs=3
mp4mux=build/default/tools/mp4mux/mp4mux

for program in ffmpeg /usr/bin/time; do
  if ! command -v "$program" >/dev/null; then
    echo "compare.sh: $program is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done

# Noise keeps the encoder at the asked-for rate; ultrafast writes no B-frames.
make_inputs() {
  local where=$1 length=$2
  mkdir -p "$where/out"
  if [[ ! -s $where/v.h264 ]]; then
    echo "Making $where/v.h264 (1080p30, 50 Mbit/s, ${length} s); this takes a few minutes"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -t "$length" \
      -vf "noise=alls=24:allf=t" -pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 0 -g 60 \
      -b:v 50M -maxrate 50M -bufsize 50M -f h264 "$where/v.h264.partial"
    mv "$where/v.h264.partial" "$where/v.h264"
  fi
  if [[ ! -s $where/a.aac ]]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$length" \
      -ac 2 -c:a aac -b:a 128k -f adts "$where/a.aac.partial"
    mv "$where/a.aac.partial" "$where/a.aac"
  fi
}

make_inputs "$dir" "$seconds"
video=$dir/v.h264
audio=$dir/a.aac
echo "Inputs: $(du -m "$video" | cut -f1) MB video, $(du -k "$audio" | cut -f1) KB audio"
if ((with_long)); then
  make_inputs "$long_dir" "$long_seconds"
fi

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
  echo "  mp4mux / ffmpeg = $(ratio "${median[mp4mux]}" "${median[ffmpeg]}")  (target: at most 0.4)"
  echo "  mp4mux / cat    = $(ratio "${median[mp4mux]}" "${median[cat]}")  (target: at most 1.5)"
fi
echo "  ffmpeg / cat    = $(ratio "${median[ffmpeg]}" "${median[cat]}")"

[[ -x $mp4mux ]] || exit 0

# "peak-RSS-KiB minor-faults" of one run of a command with its standard
# output into `output`, prepared as the timed runs are: while the runs before
# are still being written back, writing lags behind reading and the muxer
# holds what it has not written yet.
usage() {
  local where=$1 output=$2
  shift 2
  bash -c "rm -f $where/out/*; sync"
  /usr/bin/time -f "%M %R" -o "$where/usage" "$@" >"$output"
  cat "$where/usage"
}

# The most memory of $memory_runs runs, and the median of their faults.
memory_report() {
  local where=$1 label=$2
  local rss=() faults=() cat_faults=()
  for ((run = 0; run < memory_runs; run++)); do
    read -r peak fault < <(usage "$where" /dev/null "$mp4mux" --video "$where/v.h264" --frame-rate 30 \
      --audio "$where/a.aac" -o "$where/out/mp4mux.mp4" --quiet)
    rss+=("$peak")
    faults+=("$fault")
    read -r _ fault < <(usage "$where" "$where/out/cat.out" cat "$where/v.h264" "$where/a.aac")
    cat_faults+=("$fault")
  done
  middle() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  local most
  most=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
  echo "$label: mp4mux peak RSS $((most / 1024)) MiB (of $memory_runs runs: $(printf '%s ' "${rss[@]/%/ KiB}")) (target: at most 48 MiB)"
  echo "$label: minor page faults, medians: mp4mux $(middle "${faults[@]}"), cat $(middle "${cat_faults[@]}")"
}

echo
cat "$video" "$audio" >/dev/null
memory_report "$dir" "${seconds} s input"
if ((with_long)); then
  cat "$long_dir/v.h264" "$long_dir/a.aac" >/dev/null
  memory_report "$long_dir" "${long_seconds} s input"
fi
