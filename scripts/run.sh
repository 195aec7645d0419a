#!/usr/bin/env bash
# Sets up the machine, builds the shell with its demo backend bundle (build/server/), and
# starts it: the loader page, then the demo backend's page at http://127.0.0.1:18181/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/korvel-desktop "$@"
