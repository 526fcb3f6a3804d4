#!/usr/bin/env bash
# Installs the build's runtime (mp4mux, the muxer module and the man page)
# under a fresh prefix, as `cmake --install` does for a user, and checks that
# the man page formats cleanly and that the installed mp4mux finds its module
# there and records a generated sample into a file that ffprobe and ffmpeg
# accept.
#   check_install.sh BUILD_DIR PREFIX LIBDIR MEDIA_DIR
# PREFIX is made anew (it is the test's own, inside the build tree); LIBDIR is
# the build's library folder under it.
set -euo pipefail

(($# == 4)) || { sed -n '2,9s/^# \{0,1\}//p' "$0" >&2; exit 2; }
build=$1 prefix=$2 libdir=$3 media=$4
here=$(dirname "$0")
[[ $prefix == /* ]] || prefix=$PWD/$prefix

rm -rf -- "$prefix"
cmake --install "$build" --prefix "$prefix" --component Runtime

installed=$(cd "$prefix" && find . -type f | sort | paste -sd ' ')
expected="./bin/OrvelleMp4Muxer.so ./bin/mp4mux ./$libdir/liborvelle_platform.so ./share/man/man1/mp4mux.1"
if [[ $installed != "$expected" ]]; then
  echo "check_install: the prefix holds '$installed' instead of '$expected'" >&2
  exit 1
fi

# The man page reads without a complaint from the formatter.
warnings=$(groff -t -man -ww -z "$prefix/share/man/man1/mp4mux.1" 2>&1)
if [[ -n $warnings ]]; then
  echo "check_install: the man page has faults: $warnings" >&2
  exit 1
fi

"$here/../wine/make_media.sh" "$media"
recording=$prefix/recording.mp4
# The module beside the executable, not one named from outside.
env -u MP4MUX_FILTER_MODULE "$prefix/bin/mp4mux" --video "$media/video.h264" --frame-rate 25 \
  --audio "$media/audio.aac" -o "$recording" --quiet
"$here/../wine/check_recording.sh" "$recording" "$media/video.h264" "$media/audio.aac"
echo "check_install: the installed mp4mux records with the installed module"
