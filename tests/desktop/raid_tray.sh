#!/usr/bin/env bash
# Raid on a desktop with a notification area: it starts into the tray (icon embedded in the
# tray host, sheet unmapped), a double click on the icon shows the sheet, a second Raid says
# "This AP has been opened !" and ends, a disk pulled on the machine brings the sheet out of the
# tray with the hot-plug message (above the sheet, with the focus), "&Exit" from the tray menu
# ends the first. Then a copy cut short is finished at start-up in a dialog that opens centred
# and that the window manager may neither resize nor maximise.
# Usage: raid_tray.sh RAID KOVRAID_EMU KOVRAIDCTL
set -euo pipefail
raid=$1
emu=$2
ctl=$3
. "$(dirname "$0")/../../scripts/lib/desktop.sh"
desktop_require_tools

work=$(mktemp -d)
pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  desktop_stop
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  xwininfo -root -tree 2>/dev/null | grep -v "has no name" | head -n 40 >&2
  exit 1
}

desktop_start
trap cleanup EXIT
export KOVRAID_MACHINE=$work/machine XDG_RUNTIME_DIR=$work/run KOV_MESSAGE_TRACE=$work/boxes
export XDG_STATE_HOME=$work/state # the copies' journals: this test's own
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
"$emu" init "$KOVRAID_MACHINE" --preset default >/dev/null
"$emu" serve "$KOVRAID_MACHINE" >"$work/serve.log" 2>&1 &
pids+=($!)
wait_for 60 "$emu" status || fail "the daemon did not answer"

"$raid" >"$work/raid1.log" 2>&1 &
first=$!
pids+=($first)

sheet() { find_windows --name '^Kov Raid Utility$' | head -n1; }
tray_icon() { tray_icon_of Raid; }
in_tray() { [ -n "$(sheet)" ] && [ "$(map_state "$(sheet)")" = IsUnMapped ] && [ -n "$(tray_icon)" ]; }
shown() { [ -n "$(sheet)" ] && [ "$(map_state "$(sheet)")" = IsViewable ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }
locate_icon() { locate_icon_of Raid; }

wait_for 90 in_tray || fail "Raid did not go to the tray: $(cat "$work/raid1.log")"
wait_for 30 locate_icon || fail "the tray icon has no place"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
xdotool click --repeat 2 --delay 60 1
wait_for 60 shown || fail "a double click on the icon did not show the sheet"

# The second copy: its box, answered with Return, and its end.
"$raid" >"$work/raid2.log" 2>&1 &
second=$!
pids+=($second)
wait_for 60 grep -qxF $'Raid\tThis AP has been opened !' "$work/boxes" ||
  fail "the second Raid did not say so: $(cat "$work/boxes" 2>/dev/null)"
# The box: a mapped top-level window titled "Raid" (the sheet is shown, so no tray icon is).
box_window() {
  local w
  for w in $(find_windows --onlyvisible --name '^Raid$'); do
    [ "$w" != "$(tray_icon)" ] && eval "$(xdotool getwindowgeometry --shell "$w")" &&
      [ "$WIDTH" -gt 50 ] && { echo "$w"; return; }
  done
}
box_open() { [ -n "$(box_window)" ]; }
wait_for 60 box_open || fail "no box window of the second Raid"
xdotool windowactivate --sync "$(box_window)" key --clearmodifiers Return
wait_for 60 gone "$second" || fail "the second Raid did not end"
wait "$second" || fail "the second Raid ended with status $?"
kill -0 "$first" || fail "the first Raid ended too"

# A disk pulled on the machine: the driver's management event brings the sheet out of the tray
# with the hot-plug message dialog.
xdotool windowactivate --sync "$(sheet)" key --clearmodifiers alt+F4
wait_for 60 in_tray || fail "closing the sheet did not put it into the tray"
"$emu" unplug 1 1 >/dev/null || fail "kovraid-emu unplug 1 1 failed"
message() { find_windows --onlyvisible --name '^Hot Plug Message$' | head -n1; }
has_message() { [ -n "$(message)" ]; }
wait_for 90 has_message || fail "no hot-plug message after the unplug: $(cat "$work/raid1.log")"
wait_for 60 shown || fail "the hot-plug event did not bring the sheet out of the tray"
# The message is the active window, above the sheet, and stays so once the sheet is back.
hex() { printf '0x%x' "$1"; }
# Position of a window in the stacking order, bottom first.
stacked_at() {
  xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g' | tr ' ' '\n' |
    grep -nxF "$(hex "$1")" | cut -d: -f1
}
message_on_top() {
  local below above
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$(message)" ] || return 1
  below=$(stacked_at "$(sheet)") && above=$(stacked_at "$(message)") &&
    [ -n "$below" ] && [ -n "$above" ] && [ "$below" -lt "$above" ]
}
wait_for 30 message_on_top || fail "the hot-plug message is not above the sheet with the focus" \
  "(active $(hex "$(xdotool getactivewindow 2>/dev/null)"), sheet $(hex "$(sheet)"), message" \
  "$(hex "$(message)"); $(xprop -root _NET_CLIENT_LIST_STACKING))"
for _ in $(seq 20); do
  message_on_top || fail "the sheet took the focus from the hot-plug message"
  sleep 0.1
done

# "&Exit" from the tray menu of the first: close the sheet into the tray, right-click, E.
# (Alt+F4 is the window manager's close: the request the title bar's close button sends.)
xdotool windowactivate --sync "$(sheet)" key --clearmodifiers alt+F4
wait_for 60 in_tray || fail "closing the sheet did not put it into the tray"
wait_for 30 locate_icon || fail "the tray icon has no place"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
menu_open() { find_windows --onlyvisible --pid "$first" --class Raid | grep -qv "^$(sheet)$"; }
wait_for 30 menu_open || fail "the tray menu did not open"
xdotool key e
wait_for 60 gone "$first" || fail "&Exit did not end Raid"
wait "$first" || fail "Raid ended with status $?"

# A duplicate (onto port 3: port 2 was pulled above) killed on its fortieth chunk, then Raid
# started: it offers to finish the copy, and Yes opens the copy's dialog, which has no owner
# yet (the sheet is not on screen).
KOVRAIDCTL_TEST_KILL_AT=40 "$ctl" duplicate --controller 0 --source 0 --target 8 --yes \
  >"$work/ctl.log" 2>&1 || true
[ -n "$(ls "$XDG_STATE_HOME"/kovraid/*.journal 2>/dev/null)" ] ||
  fail "the killed copy left no journal: $(cat "$work/ctl.log")"
"$raid" >"$work/raid3.log" 2>&1 &
third=$!
pids+=($third)
titled() { find_windows --onlyvisible --name "^$1\$" | head -n1; }
has_titled() { [ -n "$(titled "$1")" ]; }
wait_for 60 has_titled "Confirming Message" || fail "no offer to finish the copy: $(cat "$work/raid3.log")"
xdotool windowactivate --sync "$(titled "Confirming Message")" key --clearmodifiers y
wait_for 60 has_titled "Finishing Interrupted Copy" || fail "Yes did not open the copy's dialog"
resume=$(titled "Finishing Interrupted Copy")
eval "$(xdotool getwindowgeometry --shell "$resume")"
screen=$(xdpyinfo | sed -n 's/ *dimensions: *\([0-9]*\)x\([0-9]*\) .*/\1 \2/p')
centre_x=$((X + WIDTH / 2)) centre_y=$((Y + HEIGHT / 2))
half_x=$((${screen% *} / 2)) half_y=$((${screen#* } / 2))
[ $((centre_x - half_x)) -le 40 ] && [ $((half_x - centre_x)) -le 40 ] &&
  [ $((centre_y - half_y)) -le 40 ] && [ $((half_y - centre_y)) -le 40 ] ||
  fail "the copy's dialog opened at $X,$Y ($WIDTH x $HEIGHT), not centred on $screen"
actions=$(xprop -id "$resume" _NET_WM_ALLOWED_ACTIONS)
case "$actions" in
*MAXIMIZE* | *RESIZE*) fail "the copy's dialog may be resized or maximised: $actions" ;;
esac
kill "$third"
echo "passed"
