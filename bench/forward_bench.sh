#!/usr/bin/env bash
# The forwarder's cost per frame: processor time (user + sys) of
#   kestrova-decode --forward URL CAPTURE
# posting a capture's satellite frames (default about 10,000) to a
# kestrova-serve on loopback (SQLite archive), less the same run on a capture
# of 10 records (start-up, settings, spool opening), divided by the frames
# sent. Also the encoding and spool path alone: the same capture forwarded
# to a port where nothing listens (every frame encoded and appended to the
# spool, one connection attempt). Medians of $RUNS runs (default 5),
# interleaved; the machine's load is printed beside the figures.
#
#   bench/forward_bench.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${RUNS:-5}
records=${RECORDS:-8600}  # about 10,000 satellite frames with the beacons
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

# The programs with a conf.ini of their own (kestrova-decode reads it beside itself).
mkdir -p "$work/bin" "$work/libexec/kestrova"
cp "$build/bin/kestrova-decode" "$work/bin/"
cp "$build/libexec/kestrova/kestrova-decode-full" "$work/libexec/kestrova/"
printf 'STATION=Bench\nLATITUDE=49.73145N\nLONGITUDE=8.95564E\nNORAD_ID=99999\n' >"$work/bin/conf.ini"
# Times long past: the server refuses times in its future.
"$build/tools/kestrova-gencapture" --records "$records" --start "2020-03-01 10:00:00" -q -o "$work/big.kss"
"$build/tools/kestrova-gencapture" --records 10 --start "2020-03-01 10:00:00" -q -o "$work/small.kss"
printf '[serve]\nrequests_per_second=1000000\nburst=1000000\n' >"$work/serve.ini"

port=$((20000 + RANDOM % 20000))
"$build/bin/kestrova-serve" --archive "$work/served.db" --http "127.0.0.1:$port" --config "$work/serve.ini" \
  2>"$work/serve.log" &
server=$!
for _ in $(seq 100); do grep -q "receiving on" "$work/serve.log" && break; sleep 0.1; done
grep -q "receiving on" "$work/serve.log" || { cat "$work/serve.log" >&2; exit 1; }

# Processor seconds (user + sys) of one forwarding run; its "N frames sent" to $work/sent.
cpu() {
  local url=$1 file=$2 t
  rm -rf "$work/spool"
  TIMEFORMAT='%U %S'
  t=$( { time "$work/bin/kestrova-decode" --forward "$url" --forward-spool "$work/spool" "$file" \
           >/dev/null 2>"$work/err"; } 2>&1 ) || true
  grep -o '[0-9]* frames sent' "$work/err" | head -1 | cut -d' ' -f1 >"$work/sent"
  awk '{ printf "%.4f", $1 + $2 }' <<<"$t"
}
median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

url="http://127.0.0.1:$port/telemetry"
dead="http://127.0.0.1:9/telemetry"  # the discard port: nothing listens
: >"$work/served" >"$work/spooled"
for _ in $(seq "$runs"); do
  small=$(cpu "$url" "$work/small.kss")
  big=$(cpu "$url" "$work/big.kss")
  sent=$(cat "$work/sent")
  awk -v b="$big" -v s="$small" -v n="$sent" 'BEGIN { printf "%.2f\n", (b - s) / n * 1e6 }' >>"$work/served"
  small=$(cpu "$dead" "$work/small.kss")
  big=$(cpu "$dead" "$work/big.kss")
  frames=$(grep -o '[0-9]* wait in the spool' "$work/err" | cut -d' ' -f1)
  awk -v b="$big" -v s="$small" -v n="$frames" 'BEGIN { printf "%.2f\n", (b - s) / n * 1e6 }' >>"$work/spooled"
done
echo "frames per run: $sent sent to kestrova-serve on loopback"
echo "forwarder, posted to the server:   $(median <"$work/served") us processor time per frame (median of $runs)"
echo "forwarder, encoded and spooled:    $(median <"$work/spooled") us processor time per frame (median of $runs)"
echo "load: $(uptime | sed 's/.*load average: //')"
