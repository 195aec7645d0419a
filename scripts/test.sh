#!/usr/bin/env bash
# Sets up the machine (test packages included), builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --with-tests
export KORVEL_ARTIFACTS="${KORVEL_ARTIFACTS:-$PWD/build/test-artifacts}"
status=0
ctest --test-dir build --output-on-failure -j"$(( $(nproc) / 2 ))" --timeout 300 || status=$?
if [ -f tests/ui/package.json ] && command -v npm >/dev/null; then
  (cd tests/ui && npm ci --no-audit --no-fund --silent && npm test) || status=1
fi
exit $status
