#!/usr/bin/env bash
# Builds the .deb of the build directory BUILD, unpacks it with dpkg -x and checks that the
# programs, the desktop entry and the icon are where a desktop looks for them, and that the
# package depends on Qt and the fonts. Usage: deb_layout.sh BUILD
set -euo pipefail
build=$1
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(tail -n 20 "$work/cpack.log")"
deb=$(ls "$work"/out/*.deb)
dpkg -x "$deb" "$work/root"
for f in usr/bin/Raid usr/bin/swapwatch usr/bin/kovraidctl usr/bin/kovraid-emu; do
  [ -x "$work/root/$f" ] || fail "$f is missing or not executable"
done
for entry in raid:Raid swapwatch:swapwatch; do
  name=${entry%%:*} program=${entry#*:}
  desktop=$work/root/usr/share/applications/kovraid-$name.desktop
  [ -f "$desktop" ] || fail "the desktop entry of $program is missing"
  grep -qx "Exec=$program" "$desktop" || fail "the desktop entry does not start $program"
  grep -qx "Icon=kovraid-$name" "$desktop" || fail "the desktop entry of $program names another icon"
  [ -f "$work/root/usr/share/icons/hicolor/scalable/apps/kovraid-$name.svg" ] ||
    fail "the icon of $program is missing"
done
[ -z "$(find "$work/root" -path '*/include/*' -o -name '*.a' | head -n1)" ] ||
  fail "headers or static libraries in the package"

depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6svg6 fonts-comic-neue fonts-liberation libc6; do
  grep -q "\b$d\b" <<<"$depends" || fail "Depends lacks $d: $depends"
done
echo "passed: $(basename "$deb")"
