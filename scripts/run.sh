#!/usr/bin/env bash
# Runs the toy. The Linux desktop backend arrives with the X11 build; until then this says so.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/quorvelantix ]; then
  echo "quorvelantix: the desktop program is not built yet on this platform;" >&2
  echo "the headless snapshot tool is: build/quorvelantix-headless --screen 1920x1080 --frames 50 --window-ppm out.ppm" >&2
  exit 0
fi
exec build/quorvelantix
