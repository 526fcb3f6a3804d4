#!/usr/bin/env bash
# Fails when a C or C++ source of the repository differs from what clang-format
# makes of it with the repository's .clang-format; lists the files that do.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
if clang-format --dry-run --Werror "${sources[@]}"; then
  echo "format: ${#sources[@]} files as clang-format writes them"
else
  echo "format: run clang-format -i on the files above" >&2
  exit 1
fi
