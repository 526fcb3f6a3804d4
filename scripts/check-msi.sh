#!/usr/bin/env bash
# Checks the Windows installer as an administrator meets it, in a fresh Wine
# prefix: an older version installed silently, then this one over it (it must
# replace the older one in place), each DLL then registered in its own
# registry view and found by the filter mapper, a 64-bit and a 32-bit host
# each creating the filter by its class id and recording a file (checked
# natively with ffprobe and ffmpeg), and each installed mp4mux.exe recording
# too; last the uninstall, which must leave no key and no file.
#   check-msi.sh X64_BUILD X86_BUILD
# The build trees of the mingw and mingw-x86 presets, with the installer made
# (`cmake --build --preset mingw --target msi`). Works in build/msi-check,
# which it makes anew.
set -euo pipefail

(($# == 2)) || { sed -n '2,12s/^# \{0,1\}//p' "$0" >&2; exit 2; }
x64_build=$(realpath "$1") x86_build=$(realpath "$2")
cd "$(dirname "$0")/.."
root=$PWD
folder=$root/build/msi-check
prefix=$folder/wine-prefix
wine_run=("$root/scripts/wine-run.sh" "$prefix")

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$x64_build/CMakeCache.txt")
msi=$x64_build/OrvelleMp4Muxer-$version.msi
[[ -f $msi ]] || { echo "check-msi: $msi is missing; build the target msi first" >&2; exit 1; }
declare -A build=([x64]=$x64_build [x86]=$x86_build)
declare -A view=([x64]=64 [x86]=32)
declare -A program_folder=([x64]="Program Files" [x86]="Program Files (x86)")

if [[ -d $prefix ]]; then
  "${wine_run[@]}" stop || true
fi
rm -rf -- "$folder"
mkdir -p "$folder"

# The same files as an older version, to be upgraded.
IFS=. read -r major minor patch <<<"$version"
older_version=$((major - 1)).$minor.$patch
older_msi=$folder/OrvelleMp4Muxer-$older_version.msi
"$root/cmake/package/make_msi.sh" "$older_version" "$older_msi" "$folder/older" \
  "$x64_build/module/OrvelleMp4Muxer.dll" "$x64_build/tools/mp4mux/mp4mux.exe" \
  "$x86_build/module/OrvelleMp4Muxer.dll" "$x86_build/tools/mp4mux/mp4mux.exe"

trap '"${wine_run[@]}" stop' EXIT
"${wine_run[@]}" setup

windows_path() {
  "${wine_run[@]}" run winepath.exe -w "$1" | tr -d '\r'
}

msiexec() {
  local action=$1 package=$2
  "${wine_run[@]}" run msiexec "$action" "$(windows_path "$package")" /qn ||
    { echo "check-msi: msiexec $action $(basename "$package") /qn failed (exit code $?)" >&2; exit 1; }
}

installed_folder() {
  echo "$prefix/drive_c/${program_folder[$1]}/Orvelle MP4 Muxer"
}

# The versions of the product that the system lists as installed, one a line.
installed_versions() {
  "${wine_run[@]}" run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64 |
    tr -d '\r' | awk -F '    ' '
      /^HKEY_/ { name = ""; shown = "" }
      $2 == "DisplayName" { name = $4 }
      $2 == "DisplayVersion" { shown = $4 }
      name == "Orvelle MP4 Muxer" && shown != "" { print shown; name = "" }'
}

expect_installed() {
  local expected=$1 architecture versions
  versions=$(installed_versions | paste -sd ' ')
  [[ $versions == "$expected" ]] ||
    { echo "check-msi: the installed versions are '$versions' instead of '$expected'" >&2; exit 1; }
  for architecture in x64 x86; do
    local dll
    dll=$(installed_folder "$architecture")/OrvelleMp4Muxer.dll
    [[ -f $dll && -f $(installed_folder "$architecture")/mp4mux.exe ]] ||
      { echo "check-msi: $(installed_folder "$architecture") lacks the DLL or mp4mux.exe" >&2; exit 1; }
    "$root/tests/wine/registration.sh" "$prefix" registered "$dll" "${view[$architecture]}" \
      "${build[$architecture]}/tests/wine/muxer_mapper_check.exe"
  done
}

expect_removed() {
  local architecture versions
  versions=$(installed_versions)
  [[ -z $versions ]] || { echo "check-msi: still listed as installed: $versions" >&2; exit 1; }
  for architecture in x64 x86; do
    [[ ! -e $(installed_folder "$architecture") ]] ||
      { echo "check-msi: $(installed_folder "$architecture") is still there" >&2; exit 1; }
    "$root/tests/wine/registration.sh" "$prefix" unregistered "$(installed_folder "$architecture")/OrvelleMp4Muxer.dll" \
      "${view[$architecture]}" "${build[$architecture]}/tests/wine/muxer_mapper_check.exe"
  done
}

msiexec /i "$older_msi"
expect_installed "$older_version"
msiexec /i "$msi"
expect_installed "$version"

media=$folder/media
"$root/tests/wine/make_media.sh" "$media"
mkdir -p "$folder/recordings"
for architecture in x64 x86; do
  # Relative paths: the Windows programs run in this folder.
  (cd "$folder" && "${wine_run[@]}" run "${build[$architecture]}/tests/wine/wine_example_recording_tests.exe" \
    media/video.h264 media/audio.aac "recordings/host-$architecture.mp4")
  (cd "$folder" && "${wine_run[@]}" run "$(installed_folder "$architecture")/mp4mux.exe" --video media/video.h264 \
    --frame-rate 25 --audio media/audio.aac -o "recordings/mp4mux-$architecture.mp4" --quiet)
  for recording in host mp4mux; do
    "$root/tests/wine/check_recording.sh" "$folder/recordings/$recording-$architecture.mp4" \
      "$media/video.h264" "$media/audio.aac"
  done
done

msiexec /x "$msi"
expect_removed
echo "check-msi: $(basename "$msi") upgrades $older_version, registers and records with both architectures," \
  "and uninstalls without a trace"
