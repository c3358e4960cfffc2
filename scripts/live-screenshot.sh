#!/usr/bin/env bash
# Makes docs/live.png: the window following a pass replayed by
# kestrova-kissreplay (as a TNC without metadata records: receive stamps),
# and docs/align-live.png: the same with "Align by time" on and a type-1
# channel selected, so that both blocks show the newest record of their type
# with their labels; under a virtual X server (xvfb-run).
#
#   scripts/live-screenshot.sh [BUILD_DIR]     (default: build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
cmake --build "$build" --target kestrova kestrova-kissreplay kestrova-gencapture >/dev/null
work=$(mktemp -d)
replay=
trap '[ -n "$replay" ] && kill "$replay" 2>/dev/null; rm -rf "$work"' EXIT
"$build/tools/kestrova-gencapture" --quiet --records 400 --seed 11 -o "$work/pass.kss"

# Follows a replay of the pass and saves the window as $1 after 6 s; the
# other arguments go to the window.
follow() {
  local out=$1
  shift
  rm -f "$work/port"
  "$build/tools/kestrova-kissreplay" "$work/pass.kss" --no-metadata --rate 25 --port 0 --once >"$work/port" &
  replay=$!
  for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
  local source=127.0.0.1:$(sed 's/.*://' "$work/port")
  (cd "$work" && LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    "$build/bin/kestrova" "$@" --listen "$source" --grab "$out" --grab-after 6000)
  kill "$replay" 2>/dev/null || true
  wait "$replay" 2>/dev/null || true
  replay=
  echo "Written $out"
}
follow "$root/docs/live.png"
follow "$root/docs/align-live.png" --align --channel 11
