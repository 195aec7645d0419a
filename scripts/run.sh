#!/usr/bin/env bash
# Sets up the machine, builds the shell with its demo backend bundle, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --build build -j"$(nproc)" --target korvel-desktop
if [ -f build/server/korvel-server.exe ]; then
  exec build/korvel-desktop "$@"
fi
# Without a backend bundle, show a locally served page in cloud mode.
python3 -m http.server 18190 --bind 127.0.0.1 --directory ui >/dev/null 2>&1 &
server=$!
trap 'kill $server' EXIT
KORVEL_CLOUD_URL=http://127.0.0.1:18190/index.html build/korvel-desktop --cloud "$@"
