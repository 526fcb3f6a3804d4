#!/usr/bin/env bash
# Installs the build's package for applications (the Development component)
# under a fresh prefix and builds an application against it alone with the
# build's toolchain: the guide's example, found through
# find_package(OrvelleMp4Muxer) and its target Orvelle::headers.
#   check_application_package.sh BUILD_DIR WORK_DIR TOOLCHAIN_FILE
# WORK_DIR is made anew (it is the test's own, inside the build tree).
set -euo pipefail

(($# == 3)) || { sed -n '2,7s/^# \{0,1\}//p' "$0" >&2; exit 2; }
build=$1 work=$2 toolchain=$3
here=$(cd "$(dirname "$0")" && pwd)
[[ $work == /* ]] || work=$PWD/$work
root=$(cd "$here/../.." && pwd)

rm -rf -- "$work"
mkdir -p "$work/example"
cmake --install "$build" --prefix "$work/prefix" --component Development
cp -r "$root/examples" "$work/example/"
cmake -S "$here/application" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$work/prefix" -DEXAMPLE_DIR="$work/example" >/dev/null
cmake --build "$work/build"
echo "check_application_package: the example builds against the installed package"
