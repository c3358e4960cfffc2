#!/usr/bin/env bash
# The mission archive's figures, each against what the engine's own tool
# takes for the same rows: a generated capture of $RECORDS telemetry records
# (default 1,000,000) imported into a new SQLite archive and into a new
# PostgreSQL database of a server started for it (tests/archive/pgserver.sh).
#
#   SQLite      kestrova-decode --archive  against  `sqlite3` `.import` (CSV)
#               of the same rows into a new file of the same schema and
#               page size (the shell's own journal: one transaction)
#   PostgreSQL  kestrova-decode --archive  against  `psql` `\copy ... (FORMAT
#               binary)` of the same rows into a new database of the same
#               schema and indexes (pg_dump --schema-only of the archive)
#   pass list   --from-archive --passes of either archive (PostgreSQL's
#               once per run, after VACUUM ANALYZE as autovacuum would do)
#
# Each pair runs $RUNS times (default 5), anchor and ours in turn (the order
# alternating), so that a machine whose speed drifts spoils both alike; the
# medians are shown, with the load average before each engine's runs. The
# rows of the anchors come from a first import that is not counted (for
# PostgreSQL it also has the new server write its WAL files in full, which a
# server that has been running reuses). Each import starts with the pages
# of the ones before written back and their archives removed.
# BUSY=N keeps N spinning processes running during the imports (BUSY=2 on
# two cores: no core is free).
#
#   bench/archive_bench.sh DECODE GENCAPTURE TMPDIR
# Prints Markdown tables; leaves the SQLite archive at TMPDIR/bench.db.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
decode=$1 gen=$2 tmp=$3
records=${RECORDS:-1000000}
runs=${RUNS:-${IMPORTS:-5}}
busy=${BUSY:-0}
capture=$tmp/archive-bench.kss
"$gen" -q -o "$capture" --records "$records"

spinners=()
spin() { for ((b = 0; b < busy; b++)); do (while :; do :; done) & spinners+=($!); done; }
unspin() { for p in "${spinners[@]}"; do kill "$p" 2>/dev/null || true; done; spinners=(); }
trap unspin EXIT

# Wall seconds and CPU seconds (user + system) of a command.
timed() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f '%U %S' -o "$btmp/cpu" "$@" >/dev/null 2>"$btmp/err" || { cat "$btmp/err" >&2; return 1; }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" '{ printf "%.3f %.3f\n", e - s, $1 + $2 }' "$btmp/cpu"
}
# (tests/archive/pgserver.sh has a $tmp of its own)
export btmp=$tmp
export -f timed

# The median of each column of lines of numbers.
medians() {
  awk '{ for (i = 1; i <= NF; i++) v[i, NR] = $i; n = NF } END {
    for (i = 1; i <= n; i++) {
      m = 0; for (r = 1; r <= NR; r++) c[r] = v[i, r]
      for (a = 1; a <= NR; a++) for (b = a + 1; b <= NR; b++) if (c[b] < c[a]) { t = c[a]; c[a] = c[b]; c[b] = t }
      printf "%s%s", c[int((NR + 1) / 2)], i < n ? " " : "\n"
    } }'
}
load() { cut -d' ' -f1 /proc/loadavg; }
export -f medians load

read -r dec_wall dec_cpu < <(timed "$decode" "$capture")

# SQLite. The anchor's rows: each table of a first import as CSV (a frame's
# bytes with NUL as 0x01, since the shell's CSV reads text, and a text ends
# at a NUL: the same number of bytes per row).
rm -f "$tmp/bench.db" "$tmp/bench.db-wal" "$tmp/bench.db-shm"
"$decode" --archive "$tmp/bench.db" --station BENCH "$capture" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
sqlite3 "$tmp/bench.db" .schema | grep -v '^CREATE TABLE sqlite_' >"$tmp/schema.sql"
sqlite_tables=(frame reception type1_record type2_record)
blobs() { # a table's columns, BLOBs as text without NUL
  sqlite3 "$tmp/bench.db" "SELECT group_concat(CASE WHEN type = 'BLOB' THEN 'replace(' || name || ', x''00'', x''01'')' ELSE name END, ', ') FROM pragma_table_info('$1')"
}
for t in "${sqlite_tables[@]}"; do sqlite3 -csv "$tmp/bench.db" "SELECT $(blobs "$t") FROM $t" >"$tmp/$t.csv"; done
sqlite_anchor() {
  rm -f "$tmp/anchor.db" "$tmp/anchor.db-journal"
  sqlite3 "$tmp/anchor.db" "PRAGMA page_size=16384" ".read $tmp/schema.sql"
  sync
  {
    echo ".mode csv"
    for t in "${sqlite_tables[@]}"; do echo ".import $tmp/$t.csv $t"; done
  } >"$tmp/import.sqlite"
  timed sqlite3 "$tmp/anchor.db" ".read $tmp/import.sqlite"
}
sqlite_ours() {
  rm -f "$tmp/bench.db" "$tmp/bench.db-wal" "$tmp/bench.db-shm"
  sync
  timed "$decode" --archive "$tmp/bench.db" --station BENCH "$capture"
}
spin
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then a=$(sqlite_anchor) o=$(sqlite_ours); else o=$(sqlite_ours) a=$(sqlite_anchor); fi
  echo "$(load) $a $o"
done >"$tmp/sqlite-runs"
unspin
read -r sq_load sqa_wall sqa_cpu sq_wall sq_cpu < <(medians <"$tmp/sqlite-runs")
sq_bytes=$(($(stat -c %s "$tmp/bench.db") + $(stat -c %s "$tmp/bench.db-wal" 2>/dev/null || echo 0)))
sqa_bytes=$(stat -c %s "$tmp/anchor.db")
rm -f "$tmp/anchor.db" "$tmp"/*.csv
for ((i = 0; i < runs; i++)); do timed "$decode" --from-archive "$tmp/bench.db" --passes /dev/null; done >"$tmp/sqlite-passes"
read -r sqp_wall sqp_cpu < <(medians <"$tmp/sqlite-passes")
read -r sqx_wall sqx_cpu < <(timed "$decode" --from-archive "$tmp/bench.db" --json "$tmp/out.jsonl")
sqlite3 "$tmp/bench.db" "SELECT name, sum(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC" >"$tmp/sqlite-sizes"

# PostgreSQL.
export decode capture runs busy
RUNS=$runs "$root/tests/archive/pgserver.sh" bash -c '
  set -euo pipefail
  base="postgresql://$KESTROVA_PG_USER:$KESTROVA_PG_PASSWORD@$KESTROVA_PG_HOST:$KESTROVA_PG_PORT"
  export PGPASSWORD=$KESTROVA_PG_PASSWORD PGHOST=$KESTROVA_PG_HOST PGPORT=$KESTROVA_PG_PORT PGUSER=$KESTROVA_PG_USER
  tables="frame reception type1_record type2_record"
  psql -q -d postgres -c "CREATE DATABASE first"
  "$decode" --archive "$base/first" --station BENCH "$capture" >/dev/null 2>"$btmp/pgerr" || { cat "$btmp/pgerr" >&2; exit 1; }
  pg_dump --schema-only -d first >"$btmp/pgschema.sql"
  for t in $tables; do psql -q -d first -c "\\copy kestrova.$t TO $btmp/$t.pgcopy WITH (FORMAT binary)"; done
  psql -q -d postgres -c "DROP DATABASE first"
  anchor() {
    psql -q -d postgres -c "CREATE DATABASE anchor"
    psql -q -d anchor -f "$btmp/pgschema.sql" >/dev/null
    sync
    for t in $tables; do echo "\\copy kestrova.$t FROM $btmp/$t.pgcopy WITH (FORMAT binary)"; done >"$btmp/pgimport.sql"
    timed psql -q -v ON_ERROR_STOP=1 -d anchor -f "$btmp/pgimport.sql"
    psql -q -d postgres -c "DROP DATABASE anchor"
  }
  ours() {
    psql -q -d postgres -c "CREATE DATABASE ours"
    sync
    timed "$decode" --archive "$base/ours" --station BENCH "$capture"
    psql -q -d ours -c "VACUUM ANALYZE"
    timed "$decode" --from-archive "$base/ours" --passes /dev/null >"$btmp/pgpasses"
    psql -At -d ours -c "SELECT sum(pg_total_relation_size(c.oid)) FROM pg_class c WHERE c.relnamespace = '\''kestrova'\''::regnamespace AND c.relkind = '\''r'\''" >"$btmp/pgbytes"
    psql -At -F " " -d ours -c "SELECT c.relname, CASE c.relkind WHEN '\''r'\'' THEN pg_table_size(c.oid) ELSE pg_relation_size(c.oid) END FROM pg_class c WHERE c.relnamespace = '\''kestrova'\''::regnamespace AND c.relkind IN ('\''r'\'', '\''i'\'') ORDER BY 2 DESC" >"$btmp/pg-sizes"
    psql -q -d postgres -c "DROP DATABASE ours"
  }
  spinners=()
  for ((b = 0; b < busy; b++)); do (while :; do :; done) & spinners+=($!); done
  for ((i = 0; i < runs; i++)); do
    if ((i % 2)); then a=$(anchor) o=$(ours); else o=$(ours) a=$(anchor); fi
    echo "$(load) $a $o $(cat "$btmp/pgpasses") $(cat "$btmp/pgbytes")"
  done
  for p in "${spinners[@]}"; do kill "$p"; done
  rm -f "$btmp"/*.pgcopy' >"$tmp/pg-runs"
read -r pg_load pga_wall pga_cpu pg_wall pg_cpu pgp_wall pgp_cpu pg_bytes < <(medians <"$tmp/pg-runs")

echo "$runs runs each, medians; ${busy} spinning processes beside the imports; median load average (1 min) at the runs' ends: SQLite $sq_load, PostgreSQL $pg_load."
echo
echo "| Step ($records records) | wall s | records/s | x decoding (wall) | CPU s (client) | bytes/record |"
echo "|---|---|---|---|---|---|"
awk -v n="$records" -v dw="$dec_wall" -v dc="$dec_cpu" \
  -v saw="$sqa_wall" -v sac="$sqa_cpu" -v sab="$sqa_bytes" -v sw="$sq_wall" -v sc="$sq_cpu" -v sb="$sq_bytes" \
  -v spw="$sqp_wall" -v spc="$sqp_cpu" -v xw="$sqx_wall" -v xc="$sqx_cpu" \
  -v paw="$pga_wall" -v pac="$pga_cpu" -v pw="$pg_wall" -v pc="$pg_cpu" -v pb="$pg_bytes" \
  -v ppw="$pgp_wall" -v ppc="$pgp_cpu" -v cb="$(stat -c %s "$capture")" 'BEGIN {
  printf "| decoding (counts) | %.2f | %.0f | 1 | %.2f | %.0f (the capture) |\n", dw, n / dw, dc, cb / n
  printf "| `sqlite3` `.import` of the same rows | %.2f | %.0f | %.1f | %.2f | %.0f |\n", saw, n / saw, saw / dw, sac, sab / n
  printf "| import into SQLite | %.2f | %.0f | %.1f | %.2f | %.0f |\n", sw, n / sw, sw / dw, sc, sb / n
  printf "| `psql` binary `\\copy` of the same rows | %.2f | %.0f | %.1f | %.2f | |\n", paw, n / paw, paw / dw, pac
  printf "| import into PostgreSQL (binary COPY) | %.2f | %.0f | %.1f | %.2f | %.0f |\n", pw, n / pw, pw / dw, pc, pb / n
  printf "| pass list from SQLite | %.2f | | | %.2f | |\n", spw, spc
  printf "| pass list from PostgreSQL | %.2f | | | %.2f | |\n", ppw, ppc
  printf "| export from SQLite (--json) | %.2f | %.0f | %.1f | %.2f | |\n", xw, n / xw, xw / dw, xc
  printf "\nSQLite import: %.2f of `.import` (wall). PostgreSQL import: %.2fx `\\copy` (wall). Pass list: PostgreSQL %.2fx SQLite.\n", saw / sw, pw / paw, ppw / spw
}'
echo
echo "Each run: load, then wall and CPU s of the anchor and of ours (PostgreSQL: then the pass list's, and bytes):"
echo
sed 's/^/    sqlite /' "$tmp/sqlite-runs"
sed 's/^/    pg /' "$tmp/pg-runs"
echo
echo "Sizes (bytes): SQLite (dbstat), then PostgreSQL (tables with TOAST, and indexes):"
echo
sed 's/^/    /' "$tmp/sqlite-sizes"
echo
sed 's/^/    /' "$tmp/pg-sizes"
