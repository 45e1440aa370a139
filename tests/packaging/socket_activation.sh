#!/usr/bin/env bash
# The user units as the service manager would run them, under systemd-socket-activate (no
# running systemd needed), in a home folder of the test's own: the socket unit's path is the
# programs' default machine, the first client's connection starts the daemon, which creates
# the machine, and the clients get their answers; a daemon started by hand afterwards serves
# the same machine.
# Usage: socket_activation.sh UNIT_DIR KOVRAID_EMU KOVRAIDCTL
set -euo pipefail
units=$1
emu=$2
ctl=$3
command -v systemd-socket-activate >/dev/null ||
  { echo "skipped: systemd-socket-activate is not installed"; exit 77; }
work=$(mktemp -d)
pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; for f in "$work"/*.log; do [ -f "$f" ] && sed "s|^|$(basename "$f"): |" "$f" >&2; done; exit 1; }
wait_for() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# The users' environment: no machine named, the data folder the default one.
export HOME=$work/home
unset KOVRAID_MACHINE XDG_DATA_HOME XDG_STATE_HOME
mkdir -p "$HOME"
setting() { sed -n "s/^$1=//p" "$units/$2"; }
listen=$(setting ListenStream kovraid-emu.socket)
exec_start=$(setting ExecStart kovraid-emu.service)
[ -n "$listen" ] && [ -n "$exec_start" ] || fail "no ListenStream or ExecStart in the units"
listen=${listen//%h/$HOME}
exec_start=${exec_start//%h/$HOME}
read -r -a command <<<"$exec_start"
[ "${command[0]}" = kovraid-emu ] || fail "ExecStart runs ${command[0]}, not kovraid-emu"
command[0]=$emu
machine=$HOME/.local/share/kovraid/machine
[ "$listen" = "$machine/driver.sock" ] || fail "the socket unit listens on $listen, not on $machine/driver.sock"
grep -qx 'SocketMode=0600' "$units/kovraid-emu.socket" || fail "the socket is not the user's alone"

# The service manager makes the socket's folder (DirectoryMode=0700) before it listens.
mkdir -p -m 700 "$machine"
systemd-socket-activate -l "$listen" "${command[@]}" >"$work/activated.log" 2>&1 &
daemon=$!
pids+=($daemon)
wait_for 30 test -S "$listen" || fail "nothing listens on $listen"
[ ! -e "$machine/machine.json" ] || fail "the machine exists before the first connection"

# The first connection starts the daemon, which creates the default machine first.
"$ctl" info >"$work/info-activated.log" 2>&1 || fail "kovraidctl got no answer from the activated socket"
grep -q 'machine "default" created' "$work/activated.log" || fail "the daemon did not create the machine"
grep -q 'handed over' "$work/activated.log" || fail "the daemon made a socket of its own"
"$emu" status >"$work/status-activated.log" 2>&1 || fail "kovraid-emu status got no answer"
"$emu" registry set 'Software\Activation Test' Served --sz activated >/dev/null ||
  fail "the registry of the activated machine refused a value"

# Stopped as the service manager stops it: SIGTERM. The socket file is the manager's.
kill -TERM "$daemon"
wait "$daemon" || fail "the activated daemon ended with status $?"
[ -S "$listen" ] || fail "the daemon removed the socket file it was handed"

# Started by hand, as ./run does: the same machine.
"$emu" serve "$machine" >"$work/serve.log" 2>&1 &
pids+=($!)
wait_for 30 "$emu" status || fail "the daemon started by hand did not answer"
"$emu" status >"$work/status-serve.log" 2>&1
cmp -s "$work/status-activated.log" "$work/status-serve.log" || fail "the daemons show other machines"
[ "$("$emu" registry get 'Software\Activation Test' Served)" = "REG_SZ     activated" ] ||
  fail "the value set through the activated daemon is not there: $("$emu" registry get 'Software\Activation Test' Served 2>&1)"
"$ctl" info >"$work/info-serve.log" 2>&1 || fail "kovraidctl got no answer"
cmp -s "$work/info-activated.log" "$work/info-serve.log" || fail "kovraidctl info differs between the daemons"
echo "passed"
