#!/usr/bin/env bash
# Makes docs/screenshot.png: the window with the bundled sample capture
# decoded, and docs/archive.png: the window after a run over twelve generated
# captures with about 1,000,000 type-1 records, on the last of them, and
# docs/stacked.png: that archive in a window of 1600x1000 with three channels
# stacked on the chart; under a virtual X server (xvfb-run).
#
#   scripts/screenshot.sh [BUILD_DIR]     (default: build/release)
#
# QT_SCALE_FACTOR in the environment is passed on (e.g. 1.5 to look at the
# window scaled).
#
# The window saves a picture of itself (kestrova --grab), so the picture
# holds the menu bar and the client area at their real size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
sample=$root/samples/sample.kss
out=$root/docs/screenshot.png
archive=$root/docs/archive.png

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target kestrova kestrova-gencapture >/dev/null
gen=$build/tools/kestrova-gencapture
if [ ! -f "$sample" ]; then
  sample=$(mktemp --suffix=.kss)
  trap 'rm -f "$sample"' EXIT
  "$gen" --quiet -o "$sample"
fi
mkdir -p "$root/docs"
# A copy under a short, neutral path, so the status line shows no build paths.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sample" "$work/sample.kss"
grab() {
  (cd "$work" && LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$build/apps/kestrova" --grab "$@")
}
grab "$out" sample.kss
echo "Written $out"

# Twelve passes of 121,400 telemetry records each (realistic mix: about 83,000
# type-1 records), shown on the last type-1 record.
passes=()
for i in $(seq -w 1 12); do
  "$gen" --quiet --seed "$i" --records 121400 -o "$work/pass$i.kss"
  passes+=("pass$i.kss")
done
grab "$archive" --channel 11 --goto last "${passes[@]}"
echo "Written $archive"

# The window resized to 1600x1000 on the same archive, with three channels
# stacked on the chart (the first selected, the other two added under it).
stacked=$root/docs/stacked.png
(cd "$work" && LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1920x1200x24 -dpi 96" "$build/apps/kestrova" --grab "$stacked" \
  --grab-size 1600x1000 --channel 11,12,13 --goto last "${passes[@]}")
echo "Written $stacked"
