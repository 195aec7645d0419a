#!/bin/sh
# Starts the dialog probe under wine, waits for its dialog, presses KEYS in it as a user
# would (xdotool under the X display that wine draws on) and checks the probe's exit code
# and the labels of the dialog's buttons.
#   drive_dialog.sh PROBE MODE EXPECTED_EXITS KEY...   (EXPECTED_EXITS: codes separated by commas)
set -u
probe=$1 mode=$2 expected=$3
shift 3
export WINEDEBUG=-all
log=$(mktemp) || exit 125
labels=$(mktemp) || exit 125
export KORVEL_DIALOG_LABELS="Z:$labels"
ended=$(mktemp -u) || exit 125
# Wine's helper processes keep the output they inherit open; give them a file.
(wine "$probe" "$mode" >"$log" 2>&1 </dev/null; echo $? >"$ended") &
pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^KORVEL dialog test$' | head -n 1)
if [ -z "$window" ]; then
  echo "no dialog appeared"; kill $pid; cat "$log"; rm -f "$log"; exit 1
fi
# A dialog that has just appeared may not take keys yet (the first window of a fresh wine
# session most of all): press them again, a few times at most, while the probe runs on.
for attempt in 1 2 3 4 5; do
  timeout 10 xdotool windowfocus "$window"
  sleep 0.2
  for key in "$@"; do xdotool key "$key"; done
  for tick in $(seq 50); do
    [ -e "$ended" ] && break 2
    sleep 0.1
  done
done
if [ ! -e "$ended" ]; then
  echo "the dialog did not take the keys"; kill $pid; cat "$log"; rm -f "$log"; exit 1
fi
wait $pid
status=$(cat "$ended")
rm -f "$log" "$ended"
case $mode in
  two) want=$(printf 'Install now\nLater') ;;
  *) want=OK ;;
esac
got=$(cat "$labels")
rm -f "$labels"
if [ "$got" != "$want" ]; then
  echo "the buttons read '$got', expected '$want'"; exit 1
fi
case ",$expected," in *",$status,"*) ;; *)
  echo "the probe ended with $status, expected $expected"; exit 1 ;;
esac
