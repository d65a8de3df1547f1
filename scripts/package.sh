#!/usr/bin/env bash
# Packs dist/: a zip with both Windows executables and README-windows.txt, and a tarball with the
# Linux program (build/quorvelantix, when it has been built) and README.md.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(quorvelantix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no project version in CMakeLists.txt" >&2; exit 1; }
mkdir -p dist
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# ---- Windows ----------------------------------------------------------------------------------
win=quorvelantix-$version-windows
mkdir -p "$stage/$win"
for pair in 32bit:build-mingw32 64bit:build-mingw64; do
  exe=${pair#*:}/quorvelantix.exe
  [ -f "$exe" ] || { echo "package: $exe is missing (make windows)" >&2; exit 1; }
  cp "$exe" "$stage/$win/quorvelantix-${pair%%:*}.exe"
done
# Line ends as Notepad expects them.
sed 's/$/\r/' docs/README-windows.txt > "$stage/$win/README-windows.txt"
rm -f "dist/$win.zip"
if command -v zip >/dev/null; then
  (cd "$stage" && zip -q -r -X "$OLDPWD/dist/$win.zip" "$win")
else
  (cd "$stage" && python3 -m zipfile -c "$OLDPWD/dist/$win.zip" "$win")
fi
echo "dist/$win.zip"

# ---- Linux ------------------------------------------------------------------------------------
lin=quorvelantix-$version-linux-$(uname -m)
mkdir -p "$stage/$lin"
[ -f README.md ] && cp README.md "$stage/$lin/"
if [ -x build/quorvelantix ]; then
  cp build/quorvelantix "$stage/$lin/"
else
  echo "package: build/quorvelantix is not built (make build); the tarball holds README.md alone" >&2
fi
if [ -n "$(ls -A "$stage/$lin")" ]; then
  tar -C "$stage" -czf "dist/$lin.tar.gz" "$lin"
  echo "dist/$lin.tar.gz"
fi
