#!/usr/bin/env bash
# Every program's own options: --version and --help answer on stdout with status 0, without
# a display for the desktop programs; an unknown argument is a usage error (status 2) with the
# usage on stderr. Usage: command_line.sh VERSION PROGRAM...
set -euo pipefail
version=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

for program in "$@"; do
  name=$(basename "$program")
  # No display of any kind: --version and --help must not need one.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version 2>"$work/err") ||
    fail "$name --version ended with status $?: $(cat "$work/err")"
  [ "$out" = "$name $version" ] || fail "$name --version printed \"$out\", not \"$name $version\""
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help 2>"$work/err") ||
    fail "$name --help ended with status $?: $(cat "$work/err")"
  grep -q "^usage: $name " <<<"$out" || fail "$name --help printed no usage: $out"
  grep -q -- "--version" <<<"$out" || fail "$name --help does not name --version"
  status=0
  QT_QPA_PLATFORM=offscreen "$program" --no-such-option >"$work/out" 2>"$work/err" || status=$?
  [ $status -eq 2 ] || fail "$name --no-such-option ended with status $status, not 2"
  grep -q "usage: $name " "$work/err" || fail "$name --no-such-option printed no usage on stderr"
done
[ $failures -eq 0 ] || exit 1
echo "passed"
