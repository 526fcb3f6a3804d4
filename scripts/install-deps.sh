#!/usr/bin/env bash
# Installs what the project needs from Debian's archive and the npm registry.
# As root it installs what is missing; otherwise it prints the command to run.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build pkgconf g++ clang clang-format libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  ffmpeg wine wine64 wine32:i386
  gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  hyperfine time unzip
  go-md2man groff-base wixl msitools
)
# wine32 (Wine's 32-bit side, which runs the x86 build) comes from the i386 archive.
architectures=(i386)
# Satisfied by a command on PATH as well as by the package: Node.js may come
# from another distribution channel that bundles npm.
commands=(nodejs:node npm:npm)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing_architectures=()
for architecture in "${architectures[@]}"; do
  dpkg --print-foreign-architectures | grep -qx "$architecture" || missing_architectures+=("$architecture")
done

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
for entry in "${commands[@]}"; do
  package=${entry%%:*}
  command -v "${entry#*:}" >/dev/null || installed "$package" || missing+=("$package")
done

if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages. Install them with:" >&2
    for architecture in "${missing_architectures[@]}"; do
      echo "  sudo dpkg --add-architecture $architecture" >&2
    done
    echo "  sudo apt-get update" >&2
    echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  for architecture in "${missing_architectures[@]}"; do
    echo "Adding the package architecture $architecture"
    dpkg --add-architecture "$architecture"
  done
  echo "Installing: ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=600 update -q
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

# The second MP4 parser of the whole-file tests, pinned by tests/js/package-lock.json.
if [[ ! -d tests/js/node_modules/mp4box ]]; then
  npm ci --prefix tests/js --no-audit --no-fund
fi
