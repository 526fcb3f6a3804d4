#!/usr/bin/env bash
# Builds the native tree and runs the whole test suite but the long checks.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --parallel
ctest --preset default
