#!/usr/bin/env bash
# Memory per delivered frame on the most frame-dense capture there is:
# "C0 00" repeated to 1 GiB (536,870,912 frames of FrameLen 2), made in a
# temporary folder (removed afterwards; needs 1 GiB of free space there).
#
# Prints max RSS and bytes per frame ((max RSS - max RSS on a tiny capture) /
# frames) for kestrova-decode without and with --frames (the list streamed to
# /dev/null), and for the window (its capped frame-length list; window_bench
# in its frame-memory mode). Uses the Release build of bench/run.sh.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BENCH_BUILD:-$root/build/bench}
size_mib=${SIZE_MIB:-1024}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target kestrova-decode window_bench >/dev/null
decode=$build/bin/kestrova-decode

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-frames.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# 64 KiB of "C0 00", doubled up to the size asked for.
printf '\xc0\x00%.0s' $(seq 32768) >"$tmp/a"
for ((have = 64; have < size_mib * 1024; have *= 2)); do
  cat "$tmp/a" "$tmp/a" >"$tmp/b"
  mv "$tmp/b" "$tmp/a"
done
big=$tmp/a
printf '\xc0\x00\xc0' >"$tmp/tiny"
frames=$(( $(stat -c %s "$big") / 2 ))

rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
echo "Capture: \"C0 00\" x $frames ($(( $(stat -c %s "$big") >> 20 )) MiB), $frames frames."
for opts in "" "--frames"; do
  tiny_kib=$(rss "$decode" $opts "$tmp/tiny")
  start=$EPOCHREALTIME
  big_kib=$(rss "$decode" $opts "$big")
  end=$EPOCHREALTIME
  awk -v o="${opts:-(counts only)}" -v t="$tiny_kib" -v b="$big_kib" -v n="$frames" -v s="$start" -v e="$end" 'BEGIN {
    printf "- kestrova-decode %s: max RSS %.1f MiB (tiny capture %.1f MiB): %.3f bytes per frame; %.1f s\n",
      o, b / 1024, t / 1024, (b - t) * 1024 / n, e - s }'
done
mkdir -m 700 -p "$tmp/runtime"
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$tmp/runtime} QT_QPA_PLATFORM=offscreen KESTROVA_BENCH_FRAMES="$big" \
  KESTROVA_BENCH_TINY="$tmp/tiny" "$build/bench/window_bench"
