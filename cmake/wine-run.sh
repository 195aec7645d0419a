#!/bin/sh
# Runs a Windows program under wine in the prefix $WINEPREFIX (CMAKE_CROSSCOMPILING_EMULATOR).
# Wine's own background services inherit the output of the program that starts the wine
# server, and ctest would wait for them to close it: so the server is started (kept 30 s
# after its last program) by a program whose output goes nowhere, before the real one runs.
export WINEDEBUG=-all
wineserver -p30
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
exec wine "$@"
