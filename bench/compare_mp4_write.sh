#!/usr/bin/env bash
# Runs the MP4 write benchmark and compares it with plain buffered writes of
# the same bytes (median wall time of five runs), with stdio's own buffer and
# with a 1 MiB one like the library's, each ended by a sync to the device as
# the library's close ends: fails when the library takes more than 1.3 times
# as long as the faster of the two. Also prints what the library's syncs
# cost (the same recording with syncs that do nothing) and what a close
# costs after an hour of samples, of a live recording (its close's steps
# synced) and of an offline mux (never synced).
# Usage: bench/compare_mp4_write.sh [build/default]
set -euo pipefail
build=${1:-build/default}
"$build/bench/mp4_write_bench" --benchmark_format=csv --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null |
  awk -F, '
    $1 ~ /^"PlainBufferedWrites\/0\/1\/.*_median"$/ { plain = $3 }
    $1 ~ /^"PlainBufferedWrites\/1048576\/1\/.*_median"$/ { large = $3 }
    $1 ~ /^"PlainBufferedWrites\/0\/0\/.*_median"$/ { unsyncedPlain = $3 }
    $1 ~ /^"Mp4WriteSamples\/1\/.*_median"$/ { mp4 = $3 }
    $1 ~ /^"Mp4WriteSamples\/0\/.*_median"$/ { unsyncedMp4 = $3 }
    $1 ~ /^"Mp4CloseAfterAnHour\/1\/.*_median"$/ { closing = $3 }
    $1 ~ /^"Mp4CloseAfterAnHour\/0\/.*_median"$/ { unsyncedClosing = $3 }
    END {
      if (plain == 0 || large == 0 || mp4 == 0) { print "benchmark results missing"; exit 2 }
      best = plain < large ? plain : large
      ratio = mp4 / best
      printf "plain buffered writes and a sync %.2f ms (1 MiB buffer: %.2f ms), MP4WriteSample %.2f ms, ratio %.3f (limit 1.3)\n", plain, large, mp4, ratio
      printf "without syncs: plain buffered writes %.2f ms, MP4WriteSample %.2f ms (the syncs cost %.2f ms)\n", unsyncedPlain, unsyncedMp4, mp4 - unsyncedMp4
      printf "MP4Close after an hour of video and audio samples: %.2f ms live, %.2f ms offline (never synced)\n", closing, unsyncedClosing
      exit ratio <= 1.3 ? 0 : 1
    }'
