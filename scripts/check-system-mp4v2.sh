#!/usr/bin/env bash
# Builds the project against an installed libmp4v2, as ORVELLE_USE_SYSTEM_MP4V2
# does, where no libmp4v2 package exists: the default build's MP4 library is
# installed as one (its header, libmp4v2.a and mp4v2.pc) into
# build/system-mp4v2-prefix, and the system-mp4v2 preset builds against that
# install and runs the suites there. The MP4 library's own suites describe the
# bundled library and are left out; the few checks that need its additions
# skip, saying why.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly prefix=build/system-mp4v2-prefix

cmake --preset default >/dev/null
cmake --build --preset default --target orvelle_system_mp4v2
rm -rf -- "$prefix"
cmake --install build/default --component mp4v2 --prefix "$prefix"

# Afresh, so that the library is looked up in the new install.
cmake --preset system-mp4v2 --fresh
linked=$(sed -n 's/^pkgcfg_lib_MP4V2_mp4v2:FILEPATH=//p' build/system-mp4v2/CMakeCache.txt)
if [[ $linked != "$PWD/$prefix/"* ]]; then
  echo "check-system-mp4v2: the build links '$linked', not the libmp4v2 installed in $prefix" >&2
  exit 1
fi
cmake --build --preset system-mp4v2
ctest --preset system-mp4v2
