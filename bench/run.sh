#!/usr/bin/env bash
# The benchmark, in one command: bench/run.sh
#
# Builds a Release build in build/bench (or $KESTROVA_BENCH_BUILD) if needed,
# generates captures with kestrova-gencapture in a temporary folder (removed
# afterwards) and prints a table of figures, each the median of $RUNS runs
# (default 5):
#   - decoding time of kestrova-decode (counts only) against
#     `cat FILE > /dev/null` on the same file, at 1, 32 and 256 MiB of a
#     realistic mix (type-1, type-2, beacons, other stations, metadata), as
#     interleaved pairs (cat, decode, cat, decode ...; $PAIRS pairs, default
#     11): the figure is the median of the pairs' time ratios, so the
#     machine's load and cat's speed at the moment count for both alike; at
#     256 MiB also with the two-core split forced on and off (the default
#     splits only while a core is idle); and the decoding time per delivered
#     frame at 256 MiB;
#   - the streaming writers at 256 MiB: kestrova-decode --csv, --json and
#     --json with the example limits (to /dev/null) against the counts-only
#     decode, interleaved, on one core and as the run chooses;
#   - CSV export of 1,000,000 type-1 records (bench/csv_bench: WriteCsvFile
#     timed inside the process, after decoding), and the whole-process time of
#     `kestrova-decode --csv` for reference;
#   - peak memory of the streaming exports: max RSS of kestrova-decode --csv
#     --json (both to /dev/null) over the 256 MiB and a 1 GiB capture (target:
#     32 MiB or less for both), and its system time at both sizes;
#   - limits and passes over 1,000,000 records after the run (bench/limits_bench:
#     the alarm episodes of docs/examples/limits.ini, the pass list, the
#     per-pass channel statistics); with the window's figures, the alarm list
#     of 100,000 episodes opened and scrolled and the pass list filled
#     (bench/limitsview_bench);
#   - the mission archive (bench/archive_bench.sh): import of 1,000,000 records
#     into SQLite and into PostgreSQL, as records/s and against decoding, and
#     archive bytes per record;
#     and that archive read into the window (bench/archive_window_bench);
#   - the window's figures, when bench/window_bench.cpp exists: window_bench
#     runs under QT_QPA_PLATFORM=offscreen with KESTROVA_GENCAPTURE (the
#     generator), KESTROVA_BENCH_CAPTURE (the 256 MiB capture) and
#     KESTROVA_BENCH_TMP (a scratch folder) in its environment, and its output
#     is appended as it is; then chart_bench (zoom, pan and the time axis of
#     the chart on the same 1,000,000-record capture) in the same way, and
#     timeorder_bench (the time order of 1,000,000 records over passes in and
#     out of time order, and switching the time axis on over them).
# DECODE_ONLY=1 stops after the decoding figures.
# The report goes to stdout and to bench/results/ (not committed).
# MB/s counts 1 MB as 2^20 bytes. Decoding reads files from the page cache
# (one warm-up run first), as does cat.
set -euo pipefail
export LC_ALL=C  # $EPOCHREALTIME and awk read "." as the decimal point
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_BENCH_BUILD:-$root/build/bench}
runs=${RUNS:-5}
pairs=${PAIRS:-11}

"$root/scripts/install-deps.sh" bench

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF >/dev/null
fi
targets=(kestrova-decode kestrova-gencapture csv_bench limits_bench live_bench kestrova-kissreplay)
have_window_bench=0
if [ -f "$root/bench/window_bench.cpp" ]; then
  targets+=(window_bench chart_bench archive_window_bench limitsview_bench timeorder_bench)
  have_window_bench=1
fi
cmake --build "$build" --target "${targets[@]}" >/dev/null

decode=$build/bin/kestrova-decode
gen=$build/tools/kestrova-gencapture
csvbench=$build/bench/csv_bench

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$root/bench/results"
stamp=$(date -u +%Y%m%d-%H%M%S)
report=$root/bench/results/bench-$stamp.md

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Whole-process median seconds of a command (hyperfine, no shell, output discarded).
hf_median() {
  local csv=$tmp/hf.csv
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$csv" "$1" >/dev/null 2>&1
  awk -F, 'NR == 2 { print $4 }' "$csv"
}
counts() { "$decode" "$1" | tail -n 1; }
# Interleaved pairs: prints "median-ratio median-cat-seconds median-decode-seconds".
# Times come from bash's own clock (no process started to read it).
pair_ratio() {
  local f=$1 i t0 t1 t2
  "$decode" "$f" >/dev/null  # warm-up: the file in the page cache
  for ((i = 0; i < pairs; i++)); do
    t0=$EPOCHREALTIME
    cat "$f" >/dev/null
    t1=$EPOCHREALTIME
    "$decode" "$f" >/dev/null
    t2=$EPOCHREALTIME
    echo "$t0 $t1 $t2"
  done | awk '{ c[NR] = $2 - $1; d[NR] = $3 - $2; r[NR] = d[NR] / c[NR] }
    function med(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return a[int((n + 1) / 2)] }
    END { printf "%.6f %.6f %.6f\n", med(r, NR), med(c, NR), med(d, NR) }'
}
records_of() { awk '{ print $2 + $4 }' <<<"$1"; }
max_rss_kib() {  # median of 3 runs
  for _ in 1 2 3; do
    /usr/bin/time -f '%M' "$decode" "$1" 2>&1 >/dev/null | tail -n 1
  done | median
}
max_rss_exports_kib() {  # the same with both streaming exports
  for _ in 1 2 3; do
    /usr/bin/time -f '%M' "$decode" --locale C --csv /dev/null --json /dev/null "$1" 2>&1 >/dev/null | tail -n 1
  done | median
}
sys_exports_seconds() {  # system time of both streaming exports, median of 3 runs
  for _ in 1 2 3; do
    /usr/bin/time -f '%S' "$decode" --locale C --csv /dev/null --json /dev/null "$1" 2>&1 >/dev/null | tail -n 1
  done | median
}

{
  echo "# Kestrova benchmark"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores;"
  echo "Release build; each figure the median of $runs runs (memory: of 3)."
  echo
  echo "## Decoding: kestrova-decode (counts only) against cat FILE > /dev/null"
  echo
  echo "Interleaved pairs (cat, decode, cat, decode ...), $pairs pairs; the ratio is the median of the pairs' ratios."
  echo
  echo "| capture | records (type-1 + type-2) | cat MB/s | kestrova-decode MB/s | decode time / cat time |"
  echo "|---|---:|---:|---:|---:|"
} | tee "$report"

for size in 1 32 256; do
  f=$tmp/realistic-${size}M.kss
  "$gen" -q --mix realistic --seed "$size" --size "${size}M" -o "$f"
  bytes=$(stat -c %s "$f")
  c=$(counts "$f")
  read -r ratio t_cat t_dec < <(pair_ratio "$f")
  awk -v s="$size" -v b="$bytes" -v r="$(records_of "$c")" -v tc="$t_cat" -v td="$t_dec" -v q="$ratio" 'BEGIN {
    mb = b / 1048576
    printf "| %d MiB realistic | %d | %.0f | %.0f | **%.2f** |\n", s, r, mb / tc, mb / td, q }' | tee -a "$report"
  [ "$size" = 256 ] && { big=$f; big_dec=$t_dec; big_cat=$t_cat; }
  [ "$size" = 256 ] || rm -f "$f"
done
# The counts-only run splits a large file over two cores only while the
# load leaves a core idle (telemetry/filerun.h): at 256 MiB each way forced too.
{
  echo
  echo "256 MiB, load $(cut -d' ' -f1 /proc/loadavg) before: decode time / cat time with KESTROVA_PARALLEL=1" \
    "$(export KESTROVA_PARALLEL=1; pair_ratio "$big" | cut -d' ' -f1), with KESTROVA_SERIAL=1" \
    "$(export KESTROVA_SERIAL=1; pair_ratio "$big" | cut -d' ' -f1)."
} | tee -a "$report"
frames_big=$(( $("$decode" --frames "$big" | wc -l) - 1 ))
awk -v n="$frames_big" -v td="$big_dec" -v tc="$big_cat" 'BEGIN {
  printf "\n256 MiB: %d frames delivered; %.1f ns per frame in all (%.1f ns per frame beyond cat'"'"'s time).\n", n, td * 1e9 / n, (td - tc) * 1e9 / n }' |
  tee -a "$report"

# The streaming writers at 256 MiB against the counts-only decode: runs
# interleaved (counts, --csv, --json, counts, ...), $runs rounds, each
# figure the median; on one core (KESTROVA_SERIAL=1) and as the run chooses
# (two cores while one is idle). Prints "median-seconds" per command, in order.
writer_medians() {
  local f=$1 i k opts t0
  shift
  for ((i = 0; i < runs; i++)); do
    k=0
    for opts in "$@"; do
      t0=$EPOCHREALTIME
      # shellcheck disable=SC2086  # the options are words
      env $opts "$f" >/dev/null
      echo "$k $(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')"
      k=$((k + 1))
    done
  done | awk '{ t[$1] = t[$1] " " $2 } END { for (k = 0; k in t; k++) print t[k] }' |
    while read -r line; do tr ' ' '\n' <<<"$line" | median; done
}
{
  echo
  echo "## Writers at 256 MiB: kestrova-decode --csv / --json (to /dev/null) against counts only"
  echo
  echo "Interleaved runs, $runs rounds, medians; load $(cut -d' ' -f1 /proc/loadavg) before."
  echo
  echo "| cores | counts only | --csv | × counts | --json | × counts | --json --limits | × counts |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
} | tee -a "$report"
for cores in KESTROVA_SERIAL=1 ""; do
  mapfile -t m < <(writer_medians "$big" "$cores $decode" "$cores $decode --locale C --csv /dev/null" \
    "$cores $decode --json /dev/null" "$cores $decode --limits $root/docs/examples/limits.ini --json /dev/null")
  awk -v c="$cores" -v n="${m[0]}" -v cs="${m[1]}" -v js="${m[2]}" -v jl="${m[3]}" 'BEGIN {
    printf "| %s | %.3f s | %.3f s | **%.2f** | %.3f s | **%.2f** | %.3f s | %.2f |\n",
      c != "" ? "one (KESTROVA_SERIAL=1)" : "as the run chooses", n, cs, cs / n, js, js / n, jl, jl / n }' |
    tee -a "$report"
done

if [ "${DECODE_ONLY:-0}" = 1 ]; then
  cp "$report" "$root/bench/results/latest.md"
  exit 0
fi

# Process start-up alone, which dominates the smallest capture.
startup=$tmp/startup.kss
"$gen" -q --records 10 -o "$startup"
t_cat0=$(hf_median "cat $startup")
t_dec0=$(hf_median "$decode $startup")
awk -v tc="$t_cat0" -v td="$t_dec0" 'BEGIN {
  printf "\nStart-up alone (a capture of 10 records): cat %.1f ms, kestrova-decode %.1f ms (counts only: no Qt loaded).\n", tc * 1000, td * 1000 }' |
  tee -a "$report"

# CSV export of 1,000,000 type-1 records.
csvcap=$tmp/type1-1M.kss
"$gen" -q --mix type1 --records 1000000 -o "$csvcap"
read -r _ csv_records _ csv_bytes _ csv_median _ csv_min < <("$csvbench" "$csvcap" "$tmp/out.csv" "$runs")
t_dec1=$(hf_median "$decode $csvcap")
t_csv1=$(hf_median "$decode --locale C --csv $tmp/out2.csv $csvcap")
rm -f "$csvcap" "$tmp/out.csv" "$tmp/out2.csv"
{
  echo
  echo "## CSV export"
  echo
  awk -v r="$csv_records" -v b="$csv_bytes" -v m="$csv_median" -v td="$t_dec1" -v tc="$t_csv1" 'BEGIN {
    printf "- %d type-1 records, %.1f MB of CSV: **%.2f s** (WriteCsvFile inside the process, after decoding).\n", r, b / 1048576, m
    printf "- Whole process: kestrova-decode --csv %.2f s, of which decoding alone %.2f s.\n", tc, td }'
} | tee -a "$report"

# Limits and passes over 1,000,000 records of a realistic mix, after the run
# (bench/limits_bench, with the example limits file).
limcap=$tmp/realistic-1M-records.kss
"$gen" -q --mix realistic --records 1000000 -o "$limcap"
{
  echo
  echo "## Limits and passes (1,000,000 records, docs/examples/limits.ini)"
  echo
  echo "| figure | result | median ms | fastest ms | median CPU ms |"
  echo "|---|---:|---:|---:|---:|"
  "$build/bench/limits_bench" "$limcap" "$root/docs/examples/limits.ini" "$runs" |
    awk '{ printf "| %s | %d | %.1f | %.1f | %.1f |\n", $1, $5, $7, $9, $11 }'
  echo
  echo "alarms: every limit over every record (the alarm episodes); passes: the pass list; passes_streamed: the"
  echo "same fed record by record; pass_stats: min, mean, max and violations per pass and channel."
  if [ "$have_window_bench" = 1 ]; then
    # The window's alarm list (100,000 episodes) and pass list (this capture).
    echo
    QT_QPA_PLATFORM=offscreen "$build/bench/limitsview_bench" "$limcap" "$root/docs/examples/limits.ini" "$runs" 2>/dev/null |
      sed 's/^/- /'
  fi
} | tee -a "$report"
rm -f "$limcap"

# Peak memory of the streaming exports: kestrova-decode holds no records, so
# its max RSS with --csv and --json stays the same whatever the capture's size.
huge=$tmp/realistic-1G.kss
"$gen" -q --mix realistic --seed 1024 --size 1G -o "$huge"
rss_tiny=$(max_rss_kib "$startup")
rss_big=$(max_rss_exports_kib "$big")
rss_huge=$(max_rss_exports_kib "$huge")
sys_big=$(sys_exports_seconds "$big")
sys_huge=$(sys_exports_seconds "$huge")
rm -f "$huge"
{
  echo
  echo "## Memory"
  echo
  awk -v rt="$rss_tiny" -v rb="$rss_big" -v rh="$rss_huge" 'BEGIN {
    printf "- max RSS of kestrova-decode --csv --json (to /dev/null): **%.1f MiB** at 256 MiB, **%.1f MiB** at 1 GiB;\n", rb / 1024, rh / 1024
    printf "  counts only, a capture of 10 records: %.1f MiB.\n", rt / 1024 }'
  awk -v sb="$sys_big" -v sh="$sys_huge" 'BEGIN {
    printf "- system time of the same: %.2f s at 256 MiB, %.2f s at 1 GiB (%.1f× for 4× the data).\n", sb, sh, sh / sb }'
} | tee -a "$report"

if [ "$have_window_bench" = 1 ]; then
  {
    echo
    echo "## Window (QT_QPA_PLATFORM=offscreen)"
    echo
    mkdir -m 700 -p "$tmp/runtime"
    XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$tmp/runtime} QT_QPA_PLATFORM=offscreen RUNS=$runs \
      KESTROVA_GENCAPTURE=$gen KESTROVA_BENCH_CAPTURE=$big KESTROVA_BENCH_TMP=$tmp "$build/bench/window_bench"
    echo
    echo "## Chart (QT_QPA_PLATFORM=offscreen)"
    echo
    XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$tmp/runtime} QT_QPA_PLATFORM=offscreen \
      KESTROVA_GENCAPTURE=$gen KESTROVA_BENCH_TMP=$tmp "$build/bench/chart_bench"
    echo
    XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$tmp/runtime} QT_QPA_PLATFORM=offscreen RUNS=$runs \
      "$build/bench/timeorder_bench"
  } 2>&1 | tee -a "$report"
fi

{
  echo
  echo "## Live reception (QT_QPA_PLATFORM=offscreen, kestrova-kissreplay on 127.0.0.1)"
  echo
  mkdir -m 700 -p "$tmp/runtime"
  XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$tmp/runtime} QT_QPA_PLATFORM=offscreen KESTROVA_GENCAPTURE=$gen \
    "$build/bench/live_bench"
} 2>&1 | tee -a "$report"

{
  echo
  echo "## Mission archive (bench/archive_bench.sh)"
  echo
  "$root/bench/archive_bench.sh" "$decode" "$gen" "$tmp"
  if [ "$have_window_bench" = 1 ]; then
    echo
    echo "The same SQLite archive opened as \"all\" in the window (bench/archive_window_bench):"
    echo
    mkdir -m 700 -p "$tmp/runtime"
    XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$tmp/runtime} QT_QPA_PLATFORM=offscreen \
      "$build/bench/archive_window_bench" "$tmp/bench.db" "$runs"
  fi
} 2>&1 | tee -a "$report"

cp "$report" "$root/bench/results/latest.md"
echo
echo "Written to $report"
