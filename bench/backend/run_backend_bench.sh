#!/bin/sh
# Builds and runs the local-backend benchmark. Usage: run_backend_bench.sh [build-dir] [runs]
set -eu
build=${1:-build}
runs=${2:-30}
cmake --build "$build" --target korvel_backend_bench korvel_test_backend
"$build/bench/backend/korvel_backend_bench" "$runs"
