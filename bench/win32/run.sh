#!/bin/sh
# Benchmarks of the Windows form under wine: bench/win32/run.sh BUILD_DIR [RUNS]
# BUILD_DIR is a build configured with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake. The
# hand-off opens a window, hence the X display; the backend listens on 127.0.0.1:18181, hence
# the private network namespace.
set -eu
build=$(cd "$1" && pwd)
runs=${2:-20}
cmake --build "$build" -j4 --target korvel_handoff_bench korvel_backend_spawn_bench korvel_backend_path_bench >/dev/null
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
unshare -n sh -c "ip link set lo up && xvfb-run -a sh -c '
  wine \"$build/bench/win32/korvel_handoff_bench.exe\" $runs &&
  wine \"$build/bench/win32/korvel_backend_spawn_bench.exe\" $runs &&
  wine \"$build/bench/win32/korvel_backend_path_bench.exe\" $runs; wineserver -k'"
