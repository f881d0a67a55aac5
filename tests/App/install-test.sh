#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that a desktop finds
# the program there: the binary, a valid menu entry naming it and its icon,
# and the font configuration the installed binary reads.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install test: $*" >&2; exit 1; }
[ -x "$prefix/bin/quillfen" ] || fail "no bin/quillfen"
entry="$prefix/share/applications/quillfen.desktop"
[ -f "$entry" ] || fail "no menu entry"
[ -f "$prefix/share/icons/hicolor/scalable/apps/quillfen.svg" ] || fail "no icon"
[ -f "$prefix/share/quillfen/fonts.conf" ] || fail "no font configuration"
# The local voice engine's runtime, when the build had it.
if [ -f "$build/lib/libonnxruntime.so.1" ]; then
  [ -f "$prefix/lib/quillfen/libonnxruntime.so.1" ] || fail "no lib/quillfen/libonnxruntime.so.1"
  grep -q '^ONNX Runtime 1.30.0' "$prefix/share/quillfen/onnxruntime-NOTICE.txt" 2>/dev/null ||
    fail "no share/quillfen/onnxruntime-NOTICE.txt"
fi
grep -qx 'Exec=quillfen' "$entry" || fail "the entry does not start quillfen"
# The program opens no file it is handed, so the entry offers it for none.
! grep -q '^MimeType=' "$entry" || fail "the entry claims file types the program does not open"
grep -qx 'Icon=quillfen' "$entry" || fail "the entry does not name the icon"
grep -qx 'StartupWMClass=quillfen' "$entry" || fail "the entry does not name the window's class"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
echo "installed and found under $prefix"
