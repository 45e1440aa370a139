#!/usr/bin/env bash
# Builds the .deb of the build directory BUILD and checks it as a user's machine would take
# it: lintian finds no error; unpacked into a scratch root, the programs, desktop entries,
# icons, manual pages, bash completion, user units and AppStream file are where the desktop,
# man, bash and the service manager look for them; each program answers --version there;
# the manual pages render without warnings; the desktop entries and the metainfo validate;
# the package depends on Qt and the fonts. Usage: deb_package.sh BUILD VERSION
set -euo pipefail
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
stop() { echo "FAILED: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  stop "cpack: $(tail -n 20 "$work/cpack.log")"
deb=$(ls "$work"/out/*.deb)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
root=$work/root
dpkg -x "$deb" "$root"

# lintian: no error. Its warnings are printed for the reader, not judged.
lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
grep '^[WI]: ' "$work/lintian.log" || true
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian: $(grep '^E: ' "$work/lintian.log")"
fi

for program in Raid swapwatch kovraidctl kovraid-emu; do
  binary=$root/usr/bin/$program
  [ -x "$binary" ] || { fail "usr/bin/$program is missing or not executable"; continue; }
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --version 2>&1) ||
    fail "$program --version ended with status $?: $out"
  [ "$out" = "$program $version" ] || fail "$program --version says \"$out\""
  page=$root/usr/share/man/man1/$program.1.gz
  if [ -f "$page" ]; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page of $program renders with warnings: $warnings"
    text=$(LC_ALL=C.UTF-8 man -l -Tutf8 "$page" 2>/dev/null | col -b)
    grep -q "^NAME" <<<"$text" && grep -q "^EXIT STATUS" <<<"$text" ||
      fail "the manual page of $program does not render"
  else
    fail "the manual page of $program is missing"
  fi
done
for program in kovraidctl kovraid-emu; do
  completion=$root/usr/share/bash-completion/completions/$program
  [ -f "$completion" ] || { fail "the bash completion of $program is missing"; continue; }
  bash -c 'source "$1"; complete -p "$2"' _ "$completion" "$program" >/dev/null ||
    fail "the bash completion of $program does not complete $program"
done

for entry in raid:Raid swapwatch:swapwatch; do
  name=${entry%%:*} program=${entry#*:}
  desktop=$root/usr/share/applications/kovraid-$name.desktop
  [ -f "$desktop" ] || { fail "the desktop entry of $program is missing"; continue; }
  grep -qx "Exec=$program" "$desktop" || fail "the desktop entry does not start $program"
  grep -qx "Icon=kovraid-$name" "$desktop" || fail "the desktop entry of $program names another icon"
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/kovraid-$name.svg" ] ||
    fail "the icon of $program is missing"
done
metainfo=$root/usr/share/metainfo/org.kovraid.raid.metainfo.xml
if [ -f "$metainfo" ]; then
  grep -q '<launchable type="desktop-id">kovraid-raid.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch Raid's desktop entry"
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
else
  fail "the AppStream metainfo of Raid is missing"
fi

units=$root/usr/lib/systemd/user
for unit in kovraid-emu.socket kovraid-emu.service; do
  [ -f "$units/$unit" ] || fail "the user unit $unit is missing"
done
[ "$(readlink "$units/sockets.target.wants/kovraid-emu.socket" 2>/dev/null)" = ../kovraid-emu.socket ] ||
  fail "the socket unit is not enabled for the users (sockets.target.wants)"
for doc in copyright changelog.gz; do
  [ -f "$root/usr/share/doc/kovraid/$doc" ] || fail "usr/share/doc/kovraid/$doc is missing"
done
[ -z "$(find "$root" -path '*/include/*' -o -name '*.a' | head -n1)" ] ||
  fail "headers or static libraries in the package"

depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6svg6 fonts-comic-neue fonts-liberation libc6; do
  grep -q "\b$d\b" <<<"$depends" || fail "Depends lacks $d: $depends"
done
[ $failures -eq 0 ] || exit 1
echo "passed: $(basename "$deb")"
