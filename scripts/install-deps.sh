#!/usr/bin/env bash
# Installs, as root on Debian, the packages of scripts/packages.txt that are missing for the given
# purposes; asks dpkg first, so that a machine that has them all is left alone.
#   install-deps.sh PURPOSE ...              e.g. install-deps.sh tools build run
#   install-deps.sh --except PURPOSE ...     every purpose of the table but these
#   install-deps.sh --list [--except] ...    prints the packages, installs nothing
set -euo pipefail
table="$(dirname "$0")/packages.txt"

mode=install
list=0
while [[ ${1:-} == --* ]]; do
  case "$1" in
    --except) mode=except ;;
    --list) list=1 ;;
    *) echo "install-deps.sh: unknown option $1" >&2; exit 1 ;;
  esac
  shift
done

# The table: one "purpose package" pair a line, # starts a comment.
mapfile -t rows < <(sed -e 's/#.*//' "$table" | awk 'NF == 2 { print $1 " " $2 } NF != 2 && NF { print "bad " NR }')
for row in "${rows[@]}"; do
  if [[ $row == bad\ * ]]; then
    echo "install-deps.sh: $table line ${row#bad }: want 'purpose package'" >&2
    exit 1
  fi
done

purposes=()
if [ "$mode" = except ]; then
  for row in "${rows[@]}"; do
    p=${row%% *}
    skip=0
    for x in "$@"; do [ "$p" = "$x" ] && skip=1; done
    [ $skip = 1 ] || [[ " ${purposes[*]} " == *" $p "* ]] || purposes+=("$p")
  done
else
  purposes=("$@")
fi

want=()
for purpose in "${purposes[@]}"; do
  found=0
  for row in "${rows[@]}"; do
    if [ "${row%% *}" = "$purpose" ]; then
      found=1
      [[ " ${want[*]} " == *" ${row#* } "* ]] || want+=("${row#* }")
    fi
  done
  [ $found = 1 ] || { echo "install-deps.sh: no purpose '$purpose' in $table" >&2; exit 1; }
done
if [ $list = 1 ]; then
  printf '%s\n' "${want[@]}"
  exit 0
fi

# What the installed packages provide counts as installed (another source's nodejs provides npm).
provided=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Provides}\n' 2>/dev/null | awk '/^ii/ { $1 = ""; print }' |
  tr ',' '\n' | sed -e 's/(.*)//' | tr -s ' \n' '  ') "
missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" &&
     [[ $provided != *" $p "* ]]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: missing packages and not root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run on the machine holds the lock for a while: wait for it rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=900 -qq)
# A name with an architecture (libx11-dev:arm64) needs that architecture in dpkg's list first;
# apt then reads its package lists too.
native=$(dpkg --print-architecture)
for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\([a-z0-9]*\)$/\1/p' | sort -u); do
  if [ "$arch" != "$native" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "adding the $arch architecture to dpkg"
    dpkg --add-architecture "$arch"
  fi
done
"${apt[@]}" update
# wine with wine64 alone runs the 64-bit .exe; without recommends apt does not reach for wine32,
# so no i386 multiarch is needed.
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
