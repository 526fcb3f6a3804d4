#!/usr/bin/env bash
# The tools that the suites make media with and read files back with, checked
# before any suite starts (the ctest fixture test_tools): each one missing is
# named on one line with the command that installs it. mp4box.js, pinned by
# JS_DIR/package-lock.json, is installed here when npm is at hand.
#   check_test_tools.sh JS_DIR TOOL...
# TOOL is ffmpeg, gstreamer or mp4box.js.
set -uo pipefail

(($# >= 2)) || { sed -n '2,7s/^# \{0,1\}//p' "$0" >&2; exit 2; }
js_dir=$1
shift

missing=0
say_missing() {
  echo "test tools: $1 is missing; install it with: $2 (scripts/install-deps.sh installs every tool)" >&2
  missing=1
}

has_command() {
  command -v "$1" >/dev/null
}

# The GStreamer elements that the playback check builds its pipelines from.
has_gstreamer_elements() {
  local element
  for element in qtdemux aacparse multifilesink avdec_h264 avdec_aac; do
    gst-inspect-1.0 --exists "$element" || return 1
  done
}

for tool in "$@"; do
  case $tool in
    ffmpeg)
      has_command ffmpeg && has_command ffprobe || say_missing "ffmpeg (with ffprobe)" "apt-get install ffmpeg"
      ;;
    gstreamer)
      has_command gst-launch-1.0 && has_command gst-inspect-1.0 && has_gstreamer_elements ||
        say_missing "GStreamer (gst-launch-1.0 with its good and libav plugins)" \
          "apt-get install gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-libav"
      ;;
    mp4box.js)
      if ! has_command node; then
        say_missing "node (which runs mp4box.js)" "apt-get install nodejs"
      elif [[ ! -d $js_dir/node_modules/mp4box ]]; then
        if ! has_command npm; then
          say_missing "mp4box.js" "apt-get install npm && npm ci --prefix $js_dir"
        elif ! log=$(npm ci --prefix "$js_dir" --no-audit --no-fund 2>&1); then
          say_missing "mp4box.js (npm ci failed: $(tail -n 1 <<<"$log"))" "npm ci --prefix $js_dir"
        fi
      fi
      ;;
    *)
      echo "check_test_tools: no such tool '$tool'" >&2
      exit 2
      ;;
  esac
done
exit "$missing"
