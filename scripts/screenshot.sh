#!/usr/bin/env bash
# Makes docs/screenshot.png: the window with the bundled sample capture
# decoded, and docs/archive.png: the window after a run over twelve generated
# captures with about 1,000,000 type-1 records, on the last of them (each also
# at scale 1.5: docs/screenshot-1.5x.png, docs/archive-1.5x.png);
# docs/resized.png: the sample in a window of 1600x1000;
# docs/stacked.png: that archive in a window of 1600x1000 with three channels
# stacked on the chart; and docs/archive-dialog.png and docs/archive-window.png:
# "Open archive…" with the pass list of a SQLite archive of three generated
# days from two stations, and the window after loading the last pass; under a
# virtual X server (xvfb-run).
# Then the limits pictures, with the example limits file and the alarm list
# open, at scale 1 and 1.5: docs/limits.png and docs/limits-1.5x.png (the
# sample), docs/limits-1m.png and docs/limits-1m-1.5x.png (1,000,000 generated
# records).
#
#   scripts/screenshot.sh [--limits] [BUILD_DIR]     (default: build/release)
#
# --limits makes only the limits pictures.
#
# QT_SCALE_FACTOR in the environment is passed on (e.g. 1.5 to look at the
# window scaled).
#
# The window saves a picture of itself (kestrova --grab), so the picture
# holds the menu bar and the client area at their real size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
only_limits=0
if [ "${1:-}" = --limits ]; then
  only_limits=1
  shift
fi
build=${1:-$root/build/release}
sample=$root/samples/sample.kss
out=$root/docs/screenshot.png
archive=$root/docs/archive.png

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target kestrova kestrova-gencapture kestrova-decode >/dev/null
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
  (cd "$work" && LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$build/bin/kestrova" --grab "$@")
}
limits_pictures() {
  # The example limits under a short name, so the alarm list shows no build paths.
  cp "$root/docs/examples/limits.ini" "$work/limits.ini"
  local scale suffix
  for scale in 1 1.5; do
    suffix=$([ "$scale" = 1 ] && echo "" || echo "-${scale}x")
    # Record 87: Battery Voltage and Temp PA1 out of limits, Battery Charge
    # (selected) back in limits beside them.
    QT_SCALE_FACTOR=$scale grab "$root/docs/limits$suffix.png" --limits limits.ini --show alarms --channel 16 \
      --goto 87 sample.kss
    echo "Written $root/docs/limits$suffix.png"
    QT_SCALE_FACTOR=$scale grab "$root/docs/limits-1m$suffix.png" --grab-after 1500 --limits limits.ini \
      --show alarms --channel 21 --goto "$limits_goto" limits-1m.kss
    echo "Written $root/docs/limits-1m$suffix.png"
  done
}
# One capture of 1,000,000 records of the realistic mix.
limits_goto=500  # inside a Battery Voltage episode
"$gen" --quiet --mix realistic --records 1000000 -o "$work/limits-1m.kss"
if [ "$only_limits" = 1 ]; then
  limits_pictures
  exit 0
fi

# The sample and (below) the twelve passes at scale 1 and 1.5.
grab "$out" sample.kss
echo "Written $out"
QT_SCALE_FACTOR=1.5 grab "${out%.png}-1.5x.png" sample.kss
echo "Written ${out%.png}-1.5x.png"
# The sample in a window resized to 1600x1000.
(cd "$work" && LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1920x1200x24 -dpi 96" "$build/bin/kestrova" \
  --grab "$root/docs/resized.png" --grab-size 1600x1000 --channel 35 sample.kss)
echo "Written $root/docs/resized.png"

# Twelve passes of 121,400 telemetry records each (realistic mix: about 83,000
# type-1 records), shown on the last type-1 record.
passes=()
for i in $(seq -w 1 12); do
  "$gen" --quiet --seed "$i" --records 121400 -o "$work/pass$i.kss"
  passes+=("pass$i.kss")
done
grab "$archive" --channel 11 --goto last "${passes[@]}"
echo "Written $archive"
QT_SCALE_FACTOR=1.5 grab "${archive%.png}-1.5x.png" --channel 11 --goto last "${passes[@]}"
echo "Written ${archive%.png}-1.5x.png"

# The window resized to 1600x1000 on the same archive, with three channels
# stacked on the chart (the first selected, the other two added under it).
stacked=$root/docs/stacked.png
(cd "$work" && LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1920x1200x24 -dpi 96" "$build/bin/kestrova" --grab "$stacked" \
  --grab-size 1600x1000 --channel 11,12,13 --goto last "${passes[@]}")
echo "Written $stacked"

# The archive: three days of passes heard by QX1KGT, the third also by QX2ABC.
for day in 1 2 3; do
  "$gen" --quiet --seed "$day" --records 700 --start "2026-12-1$((2 * day - 1)) 06:00:00" -o "$work/day$day.kss"
done
(cd "$work" && "$build/bin/kestrova-decode" --archive mission.db --station QX1KGT day1.kss day2.kss day3.kss &&
  "$build/bin/kestrova-decode" --archive mission.db --station QX2ABC day3.kss) >/dev/null 2>&1
grab "$root/docs/archive-window.png" --channel 11 --open-archive mission.db --grab-dialog "$root/docs/archive-dialog.png"
echo "Written $root/docs/archive-dialog.png and $root/docs/archive-window.png"

limits_pictures
