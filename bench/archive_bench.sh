#!/usr/bin/env bash
# The mission archive's figures: import of a generated capture of $RECORDS
# telemetry records (default 1,000,000) into a new SQLite archive and into a
# PostgreSQL database of a server started for it (tests/archive/pgserver.sh),
# each as records per second, as a ratio to decoding the same capture
# (kestrova-decode, counts only), in CPU seconds of the importer as well (the
# figure that a busy machine spoils least), and archive bytes per record.
# Export of the whole range (--from-archive --json) is timed too. Each import
# runs $IMPORTS times (default 3) into a new archive; the row with the median
# wall time is shown. The PostgreSQL server, new for the bench, first takes
# one import that is not counted: a new server writes each of its WAL files
# in full before first use, which a server that has been running reuses.
# Each import starts with the pages of the ones before written back and their
# archives removed, so that it does not share the disk with them.
#
#   bench/archive_bench.sh DECODE GENCAPTURE TMPDIR
# Prints a Markdown table.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
decode=$1 gen=$2 tmp=$3
records=${RECORDS:-1000000}
imports=${IMPORTS:-3}
capture=$tmp/archive-bench.kss
"$gen" -q -o "$capture" --records "$records"

# Wall seconds and CPU seconds (user + system) of a command.
timed() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f '%U %S' -o "$tmp/cpu" "$@" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; return 1; }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" '{ printf "%.3f %.3f\n", e - s, $1 + $2 }' "$tmp/cpu"
}

# The line of the median first field.
median_line() { sort -g | awk '{ l[NR] = $0 } END { print l[int((NR + 1) / 2)] }'; }

read -r dec_wall dec_cpu < <(timed "$decode" "$capture")
read -r sq_wall sq_cpu < <(for ((i = 0; i < imports; i++)); do
  rm -f "$tmp/bench.db" "$tmp/bench.db-wal" "$tmp/bench.db-shm"  # a new archive, not one of an earlier run
  sync                                                            # nor the writing back of its pages
  timed "$decode" --archive "$tmp/bench.db" --station BENCH "$capture"
done | median_line)
sq_bytes=$(( $(stat -c %s "$tmp/bench.db") + $(stat -c %s "$tmp/bench.db-wal" 2>/dev/null || echo 0) ))
read -r sqx_wall sqx_cpu < <(timed "$decode" --from-archive "$tmp/bench.db" --json "$tmp/out.jsonl")

pg=$(IMPORTS=$imports "$root/tests/archive/pgserver.sh" bash -c '
  base="postgresql://$KESTROVA_PG_USER:$KESTROVA_PG_PASSWORD@$KESTROVA_PG_HOST:$KESTROVA_PG_PORT"
  psql -q "$base/postgres" -c "CREATE DATABASE warmup"
  "'"$decode"'" --archive "$base/warmup" --station BENCH "'"$capture"'" >/dev/null 2>"'"$tmp"'/pgerr" || { cat "'"$tmp"'/pgerr" >&2; exit 1; }
  psql -q "$base/postgres" -c "DROP DATABASE warmup"
  sync
  for ((i = 0; i < IMPORTS; i++)); do
    psql -q "$base/postgres" -c "CREATE DATABASE bench$i"
    uri=$base/bench$i
    start=$EPOCHREALTIME
    /usr/bin/time -f "%U %S" -o "'"$tmp"'/pgcpu" "'"$decode"'" --archive "$uri" --station BENCH "'"$capture"'" >/dev/null 2>"'"$tmp"'/pgerr" || { cat "'"$tmp"'/pgerr" >&2; exit 1; }
    end=$EPOCHREALTIME
    bytes=$(psql -At "$uri" -c "SELECT pg_total_relation_size('"'kestrova.frame'"') + pg_total_relation_size('"'kestrova.reception'"') + pg_total_relation_size('"'kestrova.type1_record'"') + pg_total_relation_size('"'kestrova.type2_record'"')")
    awk -v s="$start" -v e="$end" -v b="$bytes" "{ printf \"%.3f %.3f %d\n\", e - s, \$1 + \$2, b }" "'"$tmp"'/pgcpu"
    psql -q "$base/postgres" -c "DROP DATABASE bench$i"
    sync
  done' | median_line)
read -r pg_wall pg_cpu pg_bytes <<<"$pg"

echo "| Step ($records records) | wall s | records/s | x decoding (wall) | importer CPU s | bytes/record |"
echo "|---|---|---|---|---|---|"
awk -v n="$records" -v dw="$dec_wall" -v dc="$dec_cpu" \
  -v sw="$sq_wall" -v sc="$sq_cpu" -v sb="$sq_bytes" -v xw="$sqx_wall" -v xc="$sqx_cpu" \
  -v pw="$pg_wall" -v pc="$pg_cpu" -v pb="$pg_bytes" 'BEGIN {
  printf "| decoding (counts) | %.2f | %.0f | 1 | %.2f | |\n", dw, n / dw, dc
  printf "| import into SQLite | %.2f | %.0f | %.1f | %.2f | %.0f |\n", sw, n / sw, sw / dw, sc, sb / n
  printf "| import into PostgreSQL (COPY) | %.2f | %.0f | %.1f | %.2f | %.0f |\n", pw, n / pw, pw / dw, pc, pb / n
  printf "| export from SQLite (--json) | %.2f | %.0f | %.1f | %.2f | |\n", xw, n / xw, xw / dw, xc
}'
