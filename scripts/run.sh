#!/usr/bin/env bash
# Runs the toy from ./build. On a desktop (a Wayland session, or a usable $DISPLAY) it simply
# runs until a left click, on the display driver it picks itself.
# Without one it runs for a few seconds on a virtual 1920x1080 screen (Xvfb), saves a screenshot
# under the build tree, ends the toy with a left click and prints where the picture is and the
# toy's exit code.
#   QV_BUILD_DIR   the build tree to run from (build)
#   QV_SCREENSHOT  where the screenshot goes (QV_BUILD_DIR/run/screenshot-linux.png)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QV_BUILD_DIR:-build}
bin=$build/quorvelantix
if [ ! -x "$bin" ]; then
  echo "run.sh: $bin is not built; 'make build' builds it" >&2
  exit 1
fi

if [ -n "${WAYLAND_DISPLAY:-}" ] && [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/$WAYLAND_DISPLAY" -o -S "$WAYLAND_DISPLAY" ]; then
  exec "$bin"
fi
if [ -n "${DISPLAY:-}" ]; then
  if ! command -v xdpyinfo >/dev/null || timeout 5 xdpyinfo >/dev/null 2>&1; then
    exec "$bin"
  fi
  echo "display $DISPLAY is not usable"
fi

for tool in Xvfb xdotool xwd convert; do
  command -v "$tool" >/dev/null || { echo "run.sh: no usable display, and $tool is missing for a virtual one" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
toy_pid=
cleanup() {
  [ -n "$toy_pid" ] && kill "$toy_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number and writes it to fd 3.
timeout 120 Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "run.sh: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
echo "no desktop display: running on Xvfb $DISPLAY at 1920x1080 for a few seconds"

timeout 60 "$bin" &
toy_pid=$!
sleep 4

shot=${QV_SCREENSHOT:-$build/run/screenshot-linux.png}
mkdir -p "$(dirname "$shot")"
timeout 20 xwd -root -silent | timeout 20 convert xwd:- "$shot"
timeout 10 xdotool mousemove 960 540 click 1
set +e
wait "$toy_pid"
code=$?
set -e
toy_pid=
echo "screenshot: $(realpath "$shot")"
echo "quorvelantix exit code: $code"
exit "$code"
