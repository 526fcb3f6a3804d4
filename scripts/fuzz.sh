#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time (seconds, 60
# unless given), starting from the inputs kept in tests/fuzz/corpus/<target>/.
# New inputs go to build/fuzz/corpus/<target>/, findings to build/fuzz/.
# Any finding (crash, sanitizer report, leak, timeout) fails; once fixed, the
# input that found it belongs in tests/fuzz/corpus/<target>/, whose replay
# runs with the test suites.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
cmake --preset fuzz
cmake --build --preset fuzz --parallel
for target in annexb_fuzz aac_fuzz readers_fuzz recovery_fuzz start_code_search_fuzz h264_parsers_fuzz h265_parsers_fuzz; do
  corpus=build/fuzz/corpus/${target}
  mkdir -p "$corpus"
  echo "fuzzing ${target} for ${seconds} s"
  build/fuzz/tests/fuzz/${target} -max_total_time="${seconds}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build/fuzz/${target}- -print_final_stats=1 "$corpus" "tests/fuzz/corpus/${target}"
done
