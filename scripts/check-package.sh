#!/usr/bin/env bash
# Checks the Windows package as a user meets it: unpacked into a fresh folder,
# both DLLs registered from there with regsvr32 in a fresh Wine prefix (each
# checked in its own registry view, and neither registration disturbed by the
# other DLL's registering or unregistering), and a generated sample muxed with
# each mp4mux.exe into a file that ffprobe and ffmpeg check natively.
#   check-package.sh ZIP [X64_MAPPER_CHECK X86_MAPPER_CHECK]
# With the cross builds' muxer_mapper_check programs, the filter mapper's entry
# of each architecture is checked too. Works in build/package-check, which it
# makes anew.
set -euo pipefail

(($# == 1 || $# == 3)) || { sed -n '2,10s/^# \{0,1\}//p' "$0" >&2; exit 2; }
zip=$(realpath "$1")
declare -A mapper_check=()
if (($# == 3)); then
  mapper_check=([x64]=$(realpath "$2") [x86]=$(realpath "$3"))
fi
cd "$(dirname "$0")/.."
root=$PWD
folder=$root/build/package-check
unpacked=$folder/unpacked
prefix=$folder/wine-prefix
wine_run=("$root/scripts/wine-run.sh" "$prefix")

if [[ -d $prefix ]]; then
  "${wine_run[@]}" stop || true
fi
rm -rf -- "$folder"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"

contents=$(cd "$unpacked" && find . -type f | sort | paste -sd ' ')
expected="./README.txt ./x64/OrvelleMp4Muxer.dll ./x64/mp4mux.exe ./x86/OrvelleMp4Muxer.dll ./x86/mp4mux.exe"
if [[ $contents != "$expected" ]]; then
  echo "check-package: the package holds '$contents' instead of '$expected'" >&2
  exit 1
fi

trap '"${wine_run[@]}" stop' EXIT
"${wine_run[@]}" setup

# registration.sh ACTION for the DLL of `architecture`, in its own view.
registration() {
  local action=$1 architecture=$2 view=64
  [[ $architecture == x86 ]] && view=32
  "$root/tests/wine/registration.sh" "$prefix" "$action" "$unpacked/$architecture/OrvelleMp4Muxer.dll" "$view" \
    ${mapper_check[$architecture]:+"${mapper_check[$architecture]}"}
}

registration register x64
registration register x86
# Each architecture's unregistration leaves the other's registration alone.
registration unregister x86
registration registered x64
registration register x86
registration unregister x64
registration registered x86
registration unregister x86

media=$folder/media
"$root/tests/wine/make_media.sh" "$media"
for architecture in x64 x86; do
  recording=$folder/$architecture.mp4
  # Relative paths: the Windows program runs in this folder.
  (cd "$folder" && "${wine_run[@]}" run "unpacked/$architecture/mp4mux.exe" --video media/video.h264 \
    --frame-rate 25 --audio media/audio.aac -o "$architecture.mp4" --quiet)
  "$root/tests/wine/check_recording.sh" "$recording" "$media/video.h264" "$media/audio.aac"
done
echo "check-package: $(basename "$zip") registers and records with both architectures"
