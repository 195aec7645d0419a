#!/usr/bin/env bash
# Sets up the machine (test packages included), builds everything and runs every test:
#   1. unit, integration and end-to-end tests (the real shell under Xvfb with openbox);
#   2. the loader page in headless Chromium;
#   3. the unit and integration tests again under AddressSanitizer and UBSan;
#   4. the URL parser, URL Pattern and bridge call fuzz targets, about a minute each;
#   5. the Windows form, cross-built with mingw-w64, its tests under wine.
# KORVEL_QUICK=1 runs stage 1 and 2 only.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --with-tests || exit 1
export KORVEL_ARTIFACTS="${KORVEL_ARTIFACTS:-$PWD/build/test-artifacts}"
jobs=$(nproc)
status=0
stage() { printf '\n==== %s\n' "$*"; }

stage "building the shell for the end-to-end update tests (loopback release server)"
tests/e2e/update_build.sh "$PWD/build-update-e2e" >/dev/null || status=1

stage "unit, integration and end-to-end tests"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300 || status=1

if [ -f tests/ui/package.json ]; then
  stage "loader page in headless Chromium"
  (cd tests/ui && npm ci --no-audit --no-fund --loglevel=error && npm test) || status=1
fi

if [ "${KORVEL_QUICK:-0}" != "1" ]; then
  stage "unit and integration tests under AddressSanitizer and UBSan"
  { cmake -S . -B build-sanitize -DKORVEL_SANITIZE=ON -DKORVEL_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
    cmake --build build-sanitize -j"$jobs" >/dev/null &&
    ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-sanitize -L 'unit|integration' --output-on-failure -j"$jobs" --timeout 300; } || status=1

  stage "fuzzing the URL parser, the URL Pattern compiler and the bridge's call decoding"
  { CC=clang-19 CXX=clang++-19 cmake -S . -B build-fuzz -DKORVEL_FUZZ=ON -DKORVEL_BUILD_GUI=OFF >/dev/null &&
    cmake --build build-fuzz -j"$jobs" --target fuzz_url fuzz_url_pattern fuzz_bridge_call >/dev/null; } || status=1
  for target in net/fuzz_url net/fuzz_url_pattern host/fuzz_bridge_call; do
    if [ -x "build-fuzz/tests/$target" ]; then
      mkdir -p "build-fuzz/corpus-${target#*/}"
      "build-fuzz/tests/$target" "build-fuzz/corpus-${target#*/}" -max_total_time=60 -max_len=4096 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 2>&1 | tail -n 12 || status=1
    fi
  done

  stage "the Windows form: cross-built with mingw-w64, its tests under wine"
  # Configuring sets up the build's own wine prefix (once, about half a minute) and finds the
  # libraries setup.sh cross-built in build-win32/windows-deps; the tests that open windows
  # need an X display.
  windows_start=$SECONDS
  { cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build build-win32 -j"$jobs" >/dev/null &&
    xvfb-run -a ctest --test-dir build-win32 --output-on-failure -j"$jobs" --timeout 300; } || status=1
  WINEPREFIX="$PWD/build-win32/wine-prefix" wineserver -k 2>/dev/null
  echo "the Windows stage took $((SECONDS - windows_start)) s"
fi

stage "done"
if [ $status -eq 0 ]; then echo "all test stages passed"; else echo "some test stage failed"; fi
exit $status
