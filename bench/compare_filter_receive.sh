#!/usr/bin/env bash
# Runs the filter receive benchmark and compares samples delivered through
# the input pins with the same samples handed to the core (median wall time of
# five runs): fails when the filter's path takes more than 1.5 times as long.
# Usage: bench/compare_filter_receive.sh [build/default]
set -euo pipefail
build=${1:-build/default}
"$build/bench/filter_receive_bench" --benchmark_format=csv --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null |
  awk -F, '
    $1 ~ /^"CorePath.*_median"$/ { core = $3 }
    $1 ~ /^"FilterPath.*_median"$/ { filter = $3 }
    END {
      if (core == 0 || filter == 0) { print "benchmark results missing"; exit 2 }
      ratio = filter / core
      printf "core path %.2f ms, through the filter %.2f ms, ratio %.3f (limit 1.5)\n", core, filter, ratio
      exit ratio <= 1.5 ? 0 : 1
    }'
