#!/usr/bin/env bash
# Makes the bundled MP4 library's copy as a system libmp4v2: one archive that
# offers the mp4v2 API alone, as an installed libmp4v2 does. The library's
# objects are linked into one, and every function and datum it defines for
# itself, all but the mp4v2 API's MP4* functions (its own HEVC calls, MP4*H265*,
# are no part of that API), is made local to it; the C++ runtime's
# shared instances (weak symbols) stay as they are, since the linker merges
# them by name.
#   make_system_mp4v2.sh LD OBJCOPY NM AR LIBRARY ARCHIVE
set -euo pipefail

(($# == 6)) || { sed -n '2,8s/^# \{0,1\}//p' "$0" >&2; exit 2; }
ld=$1 objcopy=$2 nm=$3 ar=$4 library=$5 archive=$6

object=${archive%.a}.o
own_symbols=${archive%.a}.local-symbols
"$ld" -r --whole-archive "$library" -o "$object"
"$nm" --defined-only --extern-only --format=posix "$object" |
  awk '$2 ~ /^[TDBRG]$/ && ($1 !~ /^MP4/ || $1 ~ /H265/) { print $1 }' >"$own_symbols"
"$objcopy" --localize-symbols="$own_symbols" "$object"
rm -f -- "$archive"
"$ar" qcs "$archive" "$object"
