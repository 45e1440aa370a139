#!/usr/bin/env bash
# swapwatch on a desktop with a notification area: it starts into the tray (icon embedded in the
# tray host, window unmapped), and a disk pulled from the R2 controller brings its window back
# (the driver's record in the System log reaches its watcher). Usage: swapwatch_tray.sh
# SWAPWATCH KOVRAID_EMU
set -euo pipefail
monitor=$1
emu=$2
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

"$monitor" >"$work/swapwatch.log" 2>&1 &
pids+=($!)

window() { xdotool search --name '^Kov Hot Plug Application$' 2>/dev/null | head -n1; }
tray_icon() { tray_icon_of swapwatch; }
in_tray() { [ -n "$(window)" ] && [ "$(map_state "$(window)")" = IsUnMapped ] && [ -n "$(tray_icon)" ]; }
shown() { [ -n "$(window)" ] && [ "$(map_state "$(window)")" = IsViewable ]; }

wait_for 90 in_tray || fail "swapwatch did not go to the tray: $(cat "$work/swapwatch.log")"
"$emu" unplug 1 1 >/dev/null || fail "kovraid-emu unplug 1 1 failed"
wait_for 90 shown || fail "the plug-out did not bring the window back: $(cat "$work/swapwatch.log")"
echo "passed"
