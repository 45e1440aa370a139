#!/usr/bin/env bash
# Raid and swapwatch started from the desktop with no machine to run on: each shows a message
# box with the reason and the command that starts the machine (a menu launch has no terminal),
# prints the same on stderr, and ends with status 1 once the box is answered.
# Usage: no_machine.sh RAID SWAPWATCH
set -euo pipefail
raid=$1
monitor=$2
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
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
gone() { ! kill -0 "$1" 2>/dev/null; }

for program in "$raid" "$monitor"; do
  name=$(basename "$program")
  "$program" >"$work/$name.log" 2>&1 &
  pid=$!
  pids+=($pid)
  box() { find_windows --onlyvisible --pid "$pid" --name "^$name\$" | head -n1; }
  has_box() { [ -n "$(box)" ]; }
  wait_for 60 has_box || fail "$name showed no box: $(cat "$work/$name.log")"
  line="$name: no emulated machine answers on $KOVRAID_MACHINE/driver.sock (No such file or directory); start it with: kovraid-emu serve $KOVRAID_MACHINE --create default"
  wait_for 30 grep -qxF "$line" "$work/$name.log" || fail "$name said on stderr: $(cat "$work/$name.log")"
  kill -0 "$pid" || fail "$name ended before its box was answered"
  xdotool windowactivate --sync "$(box)" key --clearmodifiers Return
  wait_for 60 gone "$pid" || fail "$name did not end once its box was answered"
  status=0
  wait "$pid" || status=$?
  [ $status -eq 1 ] || fail "$name ended with status $status, not 1"
done
# Raid's box, as its trace recorded it (line feeds as \n): the reason, then the command.
tab=$'\t'
grep -qxF "Raid${tab}No emulated machine answers on $KOVRAID_MACHINE/driver.sock (No such file or directory).\\n\\nStart it with:\\n    kovraid-emu serve $KOVRAID_MACHINE --create default" "$work/boxes" ||
  fail "Raid's box said: $(cat "$work/boxes" 2>/dev/null)"
echo "passed"
