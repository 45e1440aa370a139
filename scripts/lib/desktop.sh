# A private desktop for tests and screenshots: Xvfb, the openbox window manager and the trayer
# notification area, on a display number Xvfb picks itself. Source it, then:
#   desktop_start [WIDTHxHEIGHT]   exports DISPLAY; desktop_stop (also run at exit)
#   wait_for SECONDS COMMAND...    polls COMMAND until it succeeds; fails after SECONDS
# Every wait is a bounded poll, never a fixed sleep: a loaded machine only makes it slower.

desktop_pids=()

wait_for() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# The window id of trayer's tray (the dock window holding the icons).
tray_window() {
  xdotool search --classname trayer 2>/dev/null | head -n1
}
tray_running() { [ -n "$(tray_window)" ]; }

desktop_start() {
  local size=${1:-1024x768}
  local fdfile
  fdfile=$(mktemp)
  trap desktop_stop EXIT
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  desktop_pids+=($!)
  wait_for 30 test -s "$fdfile" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
  unset WAYLAND_DISPLAY
  openbox --sm-disable >/dev/null 2>&1 &
  desktop_pids+=($!)
  wait_for 30 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "openbox did not start" >&2; return 1; }
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 28 \
    --SetDockType true --transparent false --tint 0xd0d0d0 >/dev/null 2>&1 &
  desktop_pids+=($!)
  wait_for 30 tray_running || { echo "trayer did not start" >&2; return 1; }
}

desktop_stop() {
  local pid
  for ((k = ${#desktop_pids[@]} - 1; k >= 0; k--)); do
    pid=${desktop_pids[k]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  desktop_pids=()
}
