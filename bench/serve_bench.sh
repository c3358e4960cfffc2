#!/usr/bin/env bash
# kestrova-serve under load on loopback: STATIONS simulated stations
# (bench/serve_load, default 20) forward for SECONDS (default 30) into a new
# SQLite archive and into a PostgreSQL database of a server started for it
# (tests/archive/pgserver.sh). Prints, for each: receptions archived per
# second, latency per request (p50, p99), the server's memory at the end
# (resident, of it the program's own without the archive's file that SQLite
# maps, and the peak) and processor time, and the time to import the same
# frames (one capture file per station, written by serve_load) with
# kestrova-decode --archive into a new archive of the same engine (none
# without BUILD_DIR/bin/kestrova-decode).
#
#   bench/serve_bench.sh BUILD_DIR [STATIONS] [SECONDS]
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
stations=${2:-20}
seconds=${3:-30}
serve=$build/bin/kestrova-serve
load=$build/bench/serve_load
decode=$build/bin/kestrova-decode
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '[serve]\nrequests_per_second = 1000000\nburst = 1000000\nthreads = %d\n' $((stations + 8)) >"$tmp/serve.ini"

# One run against TARGET (a new archive), then the import of its frames
# into IMPORT_TARGET.
run() {
  local name=$1 target=$2 import_target=$3 port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  rm -rf "$tmp/captures" && mkdir "$tmp/captures"
  "$serve" --config "$tmp/serve.ini" --archive "$target" --http "127.0.0.1:$port" 2>"$tmp/serve.log" &
  local pid=$!
  for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/api/passes" >/dev/null && break; sleep 0.1; done
  local line
  line=$("$load" "http://127.0.0.1:$port" "$stations" "$seconds" --captures "$tmp/captures")
  local rss hwm own
  rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
  hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$pid/status")
  # Of it the program's own memory, without the pages of the archive file
  # that SQLite maps.
  own=$(awk '/RssAnon/ { print $2 }' "/proc/$pid/status")
  # The server's processor time (user + system), which a busy machine
  # spoils least.
  local cpu
  cpu=$(awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$pid/stat")
  kill "$pid"
  wait "$pid"
  echo "$name: $line; server memory ${rss} kB resident (${own} kB its own), peak ${hwm} kB; server CPU ${cpu} s; load $(cut -d' ' -f1-3 /proc/loadavg)"
  tail -n 1 "$tmp/serve.log"
  if [ -x "$decode" ]; then
    local start end total=0 n
    start=$EPOCHREALTIME
    for f in "$tmp"/captures/*.kss; do
      "$decode" --archive "$import_target" --station "$(basename "$f" .kss)" "$f" >/dev/null 2>>"$tmp/import.log"
    done
    end=$EPOCHREALTIME
    n=$(grep -o '[0-9]* archived' <<<"$line" | cut -d' ' -f1)
    awk -v s="$start" -v e="$end" -v n="$n" -v name="$name" \
      'BEGIN { printf "%s: the same %d receptions imported from %s: %.1f s, %.0f/s\n", name, n, "capture files", e - s, n / (e - s) }' \
      < /dev/null
  fi
}

run SQLite "$tmp/serve.db" "$tmp/import.db"
if [ "${SKIP_POSTGRES:-}" != 1 ]; then
  cat >"$tmp/pg.sh" <<EOS
#!/usr/bin/env bash
set -euo pipefail
uri() { echo "postgresql://\$KESTROVA_PG_USER:\$KESTROVA_PG_PASSWORD@\$KESTROVA_PG_HOST:\$KESTROVA_PG_PORT/\$1"; }
psql "\$(uri postgres)" -qc 'CREATE DATABASE serve' -c 'CREATE DATABASE import'
$(declare -f run)
tmp=$tmp serve=$serve load=$load decode=$decode stations=$stations seconds=$seconds
run PostgreSQL "\$(uri serve)" "\$(uri import)"
EOS
  "$root/tests/archive/pgserver.sh" bash "$tmp/pg.sh"
fi
