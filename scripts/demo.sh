#!/usr/bin/env bash
# Builds everything natively and runs the parts that can already run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --parallel
build/default/tests/platform/platform_tests --gtest_brief=1
