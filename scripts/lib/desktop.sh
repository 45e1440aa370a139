# A private desktop for tests and screenshots: Xvfb, the openbox window manager and the trayer
# notification area, on a display number Xvfb picks itself. Source it, then:
#   desktop_start [WIDTHxHEIGHT]   exports DISPLAY; desktop_stop (also run at exit)
#   wait_for SECONDS COMMAND...    polls COMMAND until it succeeds; fails after SECONDS
#   desktop_require_tools          exits 77 (skipped) unless the desktop's programs are installed
#   find_windows ARGS...           xdotool search ARGS..., steady while other windows come and go
#   map_state WINDOW, tray_icon_of PROGRAM, locate_icon_of PROGRAM   (see below)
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

desktop_require_tools() {
  local tool
  for tool in Xvfb openbox trayer xdotool xwininfo xprop xdpyinfo; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
}

# Runs COMMAND..., an X client that walks the window tree (xdotool search, xwininfo -tree), and
# prints what it printed. When a window it is reading goes away meanwhile (any program's: a box
# answered, a program ending), Xlib ends it with "X Error of failed request: BadWindow" before
# it has printed anything: it is then run again on the tree as it is now, for up to 10 seconds.
# Otherwise its status is COMMAND's.
x_walk() {
  local deadline=$((SECONDS + 10)) out status
  while :; do
    status=0
    out=$("$@" 2>"$desktop_xerrors") || status=$?
    ((status != 0 && SECONDS < deadline)) || break
    grep -q '^X Error' "$desktop_xerrors" || break
    sleep 0.05
  done
  [ -z "$out" ] || printf '%s\n' "$out"
  return $status
}

# The ids of the windows that xdotool search ARGS... matches, one a line; nothing (status 1)
# when none does. Nothing means none, never a search cut short.
find_windows() { x_walk xdotool search "$@"; }

# IsViewable or IsUnMapped. (xwininfo without an id would wait for a click: never call it with
# an empty one.)
map_state() { [ -n "$1" ] && xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: //p'; }

# The icon window trayer embedded for PROGRAM (below its panel): nothing when there is none;
# fails when the panel cannot be read.
tray_icon_of() {
  local p tree
  p=$(find_windows --name '^panel$' | head -n1) && [ -n "$p" ] &&
    tree=$(x_walk xwininfo -tree -id "$p") &&
    awk -v name="\"$1\"" '$0 ~ name { print $1; exit }' <<<"$tree"
}

# Sets X, Y, WIDTH, HEIGHT to the place of PROGRAM's tray icon; fails while trayer is still
# (re)embedding it.
locate_icon_of() {
  local icon geometry
  icon=$(tray_icon_of "$1") && [ -n "$icon" ] &&
    geometry=$(xdotool getwindowgeometry --shell "$icon" 2>/dev/null) &&
    eval "$geometry" && [ -n "${X:-}" ] && [ "${WIDTH:-0}" -gt 0 ]
}

# The window id of trayer's tray (the dock window holding the icons).
tray_window() {
  find_windows --classname trayer | head -n1
}
tray_running() { [ -n "$(tray_window)" ]; }

# xprop exits 0 whether or not the property is there: look for the window it names.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# A full line means Xvfb has written the whole display number.
display_written() { grep -q '^[0-9][0-9]*$' "$1"; }

# Starts COMMAND... in the background until READY succeeds, at most three times: a client that
# lost its first connection (seen under load) is simply started again. Its output goes to the
# desktop's log, shown when it never gets ready.
desktop_run() {
  local name=$1 ready=$2 attempt pid
  shift 2
  for attempt in 1 2 3; do
    "$@" >>"$desktop_log" 2>&1 &
    pid=$!
    desktop_pids+=($pid)
    wait_for 20 "$ready" && return 0
    kill "$pid" 2>/dev/null || true
  done
  echo "$name did not start: $(tail -n 5 "$desktop_log")" >&2
  return 1
}

desktop_start() {
  local size=${1:-1024x768}
  local fdfile
  fdfile=$(mktemp)
  desktop_log=$(mktemp)
  desktop_xerrors=$(mktemp)
  trap desktop_stop EXIT
  # -noreset: without it the server resets whenever its last client leaves (every probe below),
  # and a client connecting during a reset is turned away.
  Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp 3>"$fdfile" \
    >>"$desktop_log" 2>&1 &
  desktop_pids+=($!)
  wait_for 30 display_written "$fdfile" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
  unset WAYLAND_DISPLAY
  wait_for 30 xdpyinfo || { echo "Xvfb on $DISPLAY does not answer" >&2; return 1; }
  desktop_run openbox wm_running openbox --sm-disable || return 1
  desktop_run trayer tray_running trayer --edge bottom --align right --widthtype pixel \
    --width 120 --height 28 --SetDockType true --transparent false --tint 0xd0d0d0
}

desktop_stop() {
  local pid
  for ((k = ${#desktop_pids[@]} - 1; k >= 0; k--)); do
    pid=${desktop_pids[k]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  desktop_pids=()
  [ -z "${desktop_log:-}" ] || rm -f "$desktop_log"
  [ -z "${desktop_xerrors:-}" ] || rm -f "$desktop_xerrors"
}
