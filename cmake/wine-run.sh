#!/bin/sh
# Runs a Windows program under wine in the prefix $WINEPREFIX (CMAKE_CROSSCOMPILING_EMULATOR).
# Wine starts its helper processes (services, the desktop window) on demand, and they inherit
# the output of the program that needed them; ctest would wait for them to close it. So the
# program writes to a file that is copied out once it has ended.
export WINEDEBUG=-all
output=$(mktemp "${TMPDIR:-/tmp}/korvel-wine-run.XXXXXX") || exit 125
wine "$@" >"$output" 2>&1 </dev/null
status=$?
cat "$output"
rm -f "$output"
exit $status
