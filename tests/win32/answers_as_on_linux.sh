#!/usr/bin/env bash
# kovraidctl.exe on a computer without the controller (wine has no "ScsiN:" device) says what
# the Linux kovraidctl says on an emulated machine without a controller, on the same streams,
# with the same exit status: info, create, their usage errors, and resume on a damaged journal
# (which it names and leaves as it is). Only the usage's [--machine DIR] is Linux's own.
# Usage: answers_as_on_linux.sh WINE_RUN PREFIX KOVRAIDCTL_EXE HOST_KOVRAIDCTL HOST_KOVRAID_EMU
set -uo pipefail
wine_run=$1 prefix=$2 exe=$3 ctl=$4 emu=$5

for tool in "$ctl" "$emu"; do
  if [ ! -x "$tool" ]; then
    echo "skipped: $tool is missing (the Linux build, made by ./test, is the reference)"
    exit 77
  fi
done

work=$(mktemp -d)
daemon=
cleanup() {
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The emulated machine without a controller, served as usual.
machine=$work/machine
mkdir -m 700 "$machine"
printf '{"controllers": []}\n' >"$machine/machine.json"
chmod 600 "$machine/machine.json"
"$emu" serve "$machine" >"$work/emu.log" 2>&1 &
daemon=$!
# A bounded poll: a loaded machine only makes it slower.
for _ in $(seq 600); do
  [ -S "$machine/driver.sock" ] && break
  kill -0 "$daemon" 2>/dev/null || { cat "$work/emu.log"; fail "the machine did not start"; }
  sleep 0.05
done
[ -S "$machine/driver.sock" ] || fail "the machine did not open its socket"

journals=$work/journals
mkdir "$journals"
printf 'kovraid-copy-journal 1\nengine split\n' >"$journals/copy-Scsi0-1-0.journal"
cp "$journals/copy-Scsi0-1-0.journal" "$work/journal.before"

cases=(
  "info"
  "info --json"
  "create --controller 0 --type raid1 --disks 0,4"
  "create --controller 0 --type raid0 --disks 0,4,8 --block 64k --yes"
  "create --controller 3 --type jbod --disks 0"
  "info extra"
  "create --controller 0 --type raid7 --disks 0,4"
  "resume --list --dir $journals"
  "resume --dir $journals"
)
for verb in "${cases[@]}"; do
  # shellcheck disable=SC2086
  "$ctl" --machine "$machine" $verb >"$work/linux.out" 2>"$work/linux.err"
  linux=$?
  # shellcheck disable=SC2086
  "$wine_run" "$prefix" "$exe" $verb >"$work/windows.out" 2>"$work/windows.err"
  windows=$?
  [ "$windows" -eq 77 ] && { cat "$work/windows.out"; exit 77; }
  # The console's line ends are CR LF, and Windows has no --machine; the texts are the same.
  for stream in out err; do
    sed -i 's/ \[--machine DIR\]//' "$work/linux.$stream"
    tr -d '\r' <"$work/windows.$stream" >"$work/windows.$stream.lf"
    diff -u "$work/linux.$stream" "$work/windows.$stream.lf" >"$work/diff" ||
      fail "kovraidctl $verb: the std$stream differs (Linux, then Windows):
$(cat "$work/diff")"
  done
  [ "$linux" -eq "$windows" ] ||
    fail "kovraidctl $verb: exit status $linux on Linux, $windows on Windows"
  echo "kovraidctl $verb: exit $linux, $(head -c 70 "$work/linux.err" | head -n1)"
done
cmp -s "$journals/copy-Scsi0-1-0.journal" "$work/journal.before" ||
  fail "the damaged journal was changed"
echo "all ${#cases[@]} answers as on Linux"
