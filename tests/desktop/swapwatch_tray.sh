#!/usr/bin/env bash
# swapwatch on a desktop with a notification area (Xvfb, openbox, trayer):
# - it starts into the tray (icon embedded in the tray host, window unmapped), and a disk pulled
#   from the R2 controller brings its window back (the driver's record reaches its watcher);
# - "&Exit" from the tray menu lets a copy started right after open its own window;
# - with an R2 mirror out of step, every start ends the same way: the prompt on screen, the
#   window minimised, the tray icon there (started several times to catch a race);
# - a record handled while the prompt, or the set dialog of a minimised window, is open brings
#   the window back, and closing it afterwards puts it into the tray with its icon.
# Usage: swapwatch_tray.sh SWAPWATCH KOVRAID_EMU KOVRAIDCTL
set -euo pipefail
monitor=$1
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
export KOVRAID_MACHINE=$work/machine XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
"$emu" init "$KOVRAID_MACHINE" --preset default >/dev/null
"$emu" serve "$KOVRAID_MACHINE" >"$work/serve.log" 2>&1 &
pids+=($!)
wait_for 60 "$emu" status || fail "the daemon did not answer"

# The window of the copy with process id $1 titled $2. (The look-ups end their pipelines
# early: their status says nothing under pipefail.)
titled_of() { find_windows --all --pid "$1" --name "^$2\$" | head -n1 || true; }
main_of() { titled_of "$1" 'Kov Hot Plug Application'; }
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
viewable() { [ -n "$1" ] && [ "$(map_state "$1")" = IsViewable ]; }
icon_of() {
  local icon
  icon=$(tray_icon_of swapwatch || true)
  [ -n "$icon" ] && [ "$(xprop -id "$icon" _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p')" = "$1" ]
}
# Hidden in the tray: its icon embedded, the window never shown or unmapped (not minimised).
in_tray() {
  local w
  icon_of "$1" && w=$(main_of "$1") || return 1
  [ -z "$w" ] || { [ "$(map_state "$w")" = IsUnMapped ] && [ "$(wm_state "$w")" != Iconic ]; }
}
shown() {
  local w
  w=$(main_of "$1") && viewable "$w" && [ "$(wm_state "$w")" = Normal ]
}
gone() { ! kill -0 "$1" 2>/dev/null; }
# A visible window of the copy that is neither its window nor its icon: the tray menu.
menu_open() {
  local w icon
  icon=$(tray_icon_of swapwatch || true)
  for w in $(find_windows --onlyvisible --pid "$1"); do
    [ "$w" != "$(main_of "$1")" ] && [ "$w" != "$((icon))" ] && return 0
  done
  return 1
}
# A right click on the icon; again while trayer, still embedding it, lets the click pass.
open_menu() {
  for _ in 1 2 3 4 5; do
    wait_for 30 locate_icon_of swapwatch || return 1
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
    wait_for 5 menu_open "$1" && return 0
  done
  return 1
}
# Starts a copy logging to $work/$1.log; its process id is left in $started.
start() {
  "$monitor" >"$work/$1.log" 2>&1 &
  started=$!
  pids+=("$started")
}

start first
first=$started
wait_for 90 in_tray "$first" || fail "swapwatch did not go to the tray: $(cat "$work/first.log")"
"$emu" unplug 1 1 >/dev/null || fail "kovraid-emu unplug 1 1 failed"
wait_for 90 shown "$first" || fail "the plug-out did not bring the window back"

# "&Exit" from the tray menu; a copy started as soon as the icon is gone opens its window.
xdotool windowactivate --sync "$(main_of "$first")" key --clearmodifiers alt+F4
wait_for 60 in_tray "$first" || fail "closing the window did not put it into the tray"
open_menu "$first" || fail "the tray menu did not open"
xdotool key e
no_icon() { local icon; icon=$(tray_icon_of swapwatch) && [ -z "$icon" ]; }
wait_for 30 no_icon || fail "&Exit left the tray icon"
start second
second=$started
refused() { [ -n "$(titled_of "$second" swapwatch)" ] && ! icon_of "$second"; }
answered() { in_tray "$second" || refused; }
wait_for 90 answered || fail "the copy started after \"&Exit\" did not come up"
refused && fail "the copy started right after \"&Exit\" said the first was still open"
wait_for 60 gone "$first" || fail "&Exit did not end swapwatch"
kill "$second"
wait_for 60 gone "$second" || fail "the second copy did not end"

# An R2 mirror out of step: ports 1 and 2 mirrored, port 2 pulled while the mirror runs (the
# driver marks port 1) and plugged in again.
"$emu" plug 1 1 >/dev/null || fail "kovraid-emu plug 1 1 failed"
"$ctl" create --controller 0 --type raid1 --disks 0,4 <<<y >"$work/ctl.log" 2>&1 ||
  fail "kovraidctl create failed: $(cat "$work/ctl.log")"
"$emu" unplug 1 1 >/dev/null || fail "kovraid-emu unplug 1 1 failed"
"$emu" plug 1 1 >/dev/null || fail "kovraid-emu plug 1 1 failed"
"$emu" status | grep -q NON-SYNC || fail "the mirror is not out of step: $("$emu" status)"

prompt_of() { titled_of "$1" ' Mirror/StripeMirror Synchronize '; }
prompted() {
  local w
  w=$(main_of "$1") && [ -n "$w" ] && [ "$(wm_state "$w")" = Iconic ] && icon_of "$1" &&
    viewable "$(prompt_of "$1")"
}
starts=8
for run in $(seq "$starts"); do
  start "start$run"
  copy=$started
  wait_for 60 prompted "$copy" || fail "start $run: the prompt, the minimised window and the" \
    "tray icon did not all come (window $(wm_state "$(main_of "$copy")"), prompt" \
    "$(map_state "$(prompt_of "$copy")"), icon $(tray_icon_of swapwatch)):" \
    "$(cat "$work/start$run.log")"
  [ "$run" -eq "$starts" ] && break
  kill "$copy"
  wait_for 60 gone "$copy" || fail "start $run did not end"
done

# A record while the prompt is open: the window comes back, the prompt stays.
"$emu" unplug 1 3 >/dev/null || fail "kovraid-emu unplug 1 3 failed"
wait_for 60 shown "$copy" || fail "a record during the prompt did not bring the window back"
viewable "$(prompt_of "$copy")" || fail "the prompt went away"
# Its OK opens the set dialog; the window minimised under it, a record brings it back.
xdotool windowactivate --sync "$(prompt_of "$copy")" key --clearmodifiers Return
sets() { titled_of "$copy" 'NonSync Raid Sets'; }
sets_open() { viewable "$(sets)"; }
wait_for 60 sets_open || fail "the prompt did not open the set dialog"
xdotool windowminimize "$(main_of "$copy")"
minimised() { [ "$(wm_state "$(main_of "$copy")")" = Iconic ]; }
wait_for 30 minimised || fail "the window did not minimise"
"$emu" plug 1 3 >/dev/null || fail "kovraid-emu plug 1 3 failed"
wait_for 60 shown "$copy" || fail "a record during the set dialog did not bring the window back"
# Closed, and the window closed after it: into the tray, icon and all.
xdotool windowactivate --sync "$(sets)" key --clearmodifiers Escape
sets_closed() { ! viewable "$(sets)"; }
wait_for 30 sets_closed || fail "the set dialog did not close"
xdotool windowactivate --sync "$(main_of "$copy")" key --clearmodifiers alt+F4
wait_for 60 in_tray "$copy" ||
  fail "after the dialogs, closing the window did not put it into the tray"
echo "passed"
