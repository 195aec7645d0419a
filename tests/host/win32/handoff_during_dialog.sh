#!/bin/sh
# A second start that arrives while a first start shows a blocking dialog (the port-in-use
# notice) waits until the dialog is closed: the dialog probe plays the first start with its
# hand-off receiver, the hand-off peer the second start. Under xdotool as drive_dialog.sh.
#   handoff_during_dialog.sh PROBE PEER
set -u
probe=$1 peer=$2
export WINEDEBUG=-all
name="com.korvel.test-dialog-$$"
work=$(mktemp -d) || exit 125
trap 'rm -rf "$work"' EXIT
# Wine's helper processes keep the output they inherit open; give them files.
(wine "$probe" handoff "$name" >"$work/probe.log" 2>&1 </dev/null; echo $? >"$work/probe.ended") &
probe_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^KORVEL dialog test$' | head -n 1)
if [ -z "$window" ]; then
  echo "no dialog appeared"; kill $probe_pid; cat "$work/probe.log"; exit 1
fi
(wine "$peer" send "$name" hello >"$work/peer.log" 2>&1 </dev/null; echo $? >"$work/peer.ended") &
peer_pid=$!
# Time for the second start to reach its send: a dialog that handed it over would have done so
# by then, and the probe reports it (12). What follows does not depend on this wait.
sleep 3
if [ -e "$work/peer.ended" ]; then
  echo "the second start ended while the dialog was open (exit $(cat "$work/peer.ended"))"
fi
for attempt in 1 2 3 4 5; do
  timeout 10 xdotool windowfocus "$window"
  sleep 0.2
  xdotool key Return
  for tick in $(seq 50); do
    [ -e "$work/probe.ended" ] && break 2
    sleep 0.1
  done
done
if [ ! -e "$work/probe.ended" ]; then
  echo "the dialog did not take the keys"; kill $probe_pid $peer_pid; cat "$work/probe.log"; exit 1
fi
wait $probe_pid
for tick in $(seq 300); do
  [ -e "$work/peer.ended" ] && break
  sleep 0.1
done
if [ ! -e "$work/peer.ended" ]; then
  echo "the second start did not end"; kill $peer_pid; exit 1
fi
wait $peer_pid
probe_status=$(cat "$work/probe.ended") peer_status=$(cat "$work/peer.ended")
case $probe_status in
  10) ;;
  12) echo "the hand-off was handled while the dialog was open"; exit 1 ;;
  *) echo "the first start ended with $probe_status"; cat "$work/probe.log"; exit 1 ;;
esac
if [ "$peer_status" != 0 ]; then
  echo "the second start ended with $peer_status, expected 0"; cat "$work/peer.log"; exit 1
fi
