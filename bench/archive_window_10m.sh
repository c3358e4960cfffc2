#!/usr/bin/env bash
# A large archive in the window: a generated capture of $RECORDS telemetry
# records (default 10,000,000) imported into a new SQLite archive, which the
# window then opens as "all" (bench/archive_window_bench: time to the first
# chart, max RSS). Needs about 7 GB of free space in $TMPDIR (default /tmp)
# for a while; the capture and the archive are removed afterwards.
#
#   bench/archive_window_10m.sh [BUILD_DIR]     (default: build/release)
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
records=${RECORDS:-10000000}
cmake --build "$build" --target kestrova-decode kestrova-gencapture archive_window_bench >/dev/null
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-archive10m.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
free=$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')
if [ "$free" -lt $((7 * 1024 * 1024)) ]; then
  echo "archive_window_10m: less than 7 GB free in $tmp" >&2
  exit 1
fi
"$build/tools/kestrova-gencapture" -q --records "$records" -o "$tmp/capture.kss"
start=$EPOCHREALTIME
"$build/bin/kestrova-decode" --archive "$tmp/archive.db" --station BENCH "$tmp/capture.kss" >/dev/null 2>&1
end=$EPOCHREALTIME
rm -f "$tmp/capture.kss"
bytes=$(($(stat -c %s "$tmp/archive.db") + $(stat -c %s "$tmp/archive.db-wal" 2>/dev/null || echo 0)))
awk -v s="$start" -v e="$end" -v b="$bytes" -v n="$records" \
  'BEGIN { printf "Import of %d records: %.0f s, archive %.2f GB\n\n", n, e - s, b / 1e9 }'
mkdir -m 700 -p "$tmp/runtime"
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$tmp/runtime} QT_QPA_PLATFORM=offscreen \
  "$build/bench/archive_window_bench" "$tmp/archive.db" "${RUNS:-2}"
