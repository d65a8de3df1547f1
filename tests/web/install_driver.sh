#!/bin/sh
# Installs the browser suite's driver (playwright-core, as pinned in package-lock.json) into a
# folder of the build tree, once: `npm ci` from the npm registry. It drives Debian's Chromium and
# downloads no browser.
#   install_driver.sh SOURCE_DIR TARGET_DIR
set -eu
source_dir=$1
target=$2
if [ -f "$target/node_modules/playwright-core/package.json" ] &&
   cmp -s "$source_dir/package-lock.json" "$target/package-lock.json"; then
  exit 0
fi
mkdir -p "$target"
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$target/"
cd "$target"
npm ci --no-audit --no-fund --ignore-scripts
