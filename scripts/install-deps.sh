#!/usr/bin/env bash
# Installs, as root on Debian, only the packages that are missing for the given purposes.
#   install-deps.sh build|bench|x11|windows ...
set -euo pipefail

declare -A SETS=(
  [build]="cmake ninja-build g++ make python3 libgtest-dev libgmock-dev libx11-dev libxext-dev libxrandr-dev pkg-config libfreetype-dev libfontconfig-dev fonts-dejavu-core"
  [bench]="libbenchmark-dev libbox2d-dev libcairo2-dev time"
  [x11]="xvfb xdotool imagemagick x11-utils x11-apps xfonts-base openbox"
  [windows]="g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine64"
)

want=()
for purpose in "$@"; do
  for p in ${SETS[$purpose]}; do want+=("$p"); done
done

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages and not root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# wine with wine64 alone runs the 64-bit .exe; without recommends apt does not reach for wine32,
# so no i386 multiarch is needed.
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
