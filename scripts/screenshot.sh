#!/usr/bin/env bash
# Makes docs/screenshot.png: the window with the bundled sample capture
# decoded, under a virtual X server (xvfb-run).
#
#   scripts/screenshot.sh [BUILD_DIR]     (default: build/release)
#
# The window saves a picture of itself (kestrova --grab), so the picture
# holds the menu bar and the client area at their real size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
sample=$root/samples/sample.kss
out=$root/docs/screenshot.png

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target kestrova >/dev/null
if [ ! -f "$sample" ]; then
  cmake --build "$build" --target kestrova-gencapture >/dev/null
  sample=$(mktemp --suffix=.kss)
  trap 'rm -f "$sample"' EXIT
  "$build/tools/kestrova-gencapture" --quiet -o "$sample"
fi
mkdir -p "$root/docs"
# A copy under a short, neutral path, so the status line shows no build paths.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sample" "$work/sample.kss"
(cd "$work" && LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "$build/apps/kestrova" --grab "$out" sample.kss)
echo "Written $out"
