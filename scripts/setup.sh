#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs to build and test the shell, then configures
# and builds it in build/. Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake pkg-config python3
  libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev brotli libicu-dev nlohmann-json3-dev
  libasio-dev libsodium-dev libcurl4-openssl-dev libzip-dev libgtest-dev libgmock-dev
  libbenchmark-dev
)
test_packages=(
  libgl1-mesa-dri xvfb xauth openbox wmctrl xdotool x11-utils imagemagick
  openssl minisign ca-certificates desktop-file-utils appstream
  clang-19 libclang-rt-19-dev
  chromium
  # The Windows form: cross-compiler, windres, and wine to run its tests; mingw-w64 zlib and
  # what cross-builds libsodium, brotli and libzip from Debian's source packages.
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 icoutils
  libz-mingw-w64-dev autoconf automake libtool dpkg-dev
)
wanted=("${packages[@]}")
if [ "${1:-}" = "--with-tests" ]; then
  wanted+=("${test_packages[@]}")
  # Machines that come with Node.js from elsewhere already have npm; Debian's would conflict.
  command -v npm >/dev/null || wanted+=(nodejs npm)
fi

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

# The Windows form's libraries, from Debian's source packages into the prefix its build uses
# (nothing to do while their versions stay the same).
if [ "${1:-}" = "--with-tests" ]; then
  scripts/build_windows_deps.sh build-win32/windows-deps
fi
