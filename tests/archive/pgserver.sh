#!/usr/bin/env bash
# Runs a command next to a PostgreSQL server of its own, started for it and
# removed after it, also when the command fails or this script is killed:
#
#   tests/archive/pgserver.sh COMMAND [ARG...]
#
# The server is Debian's PostgreSQL (the newest installed), initialised in a
# temporary folder, listening on a Unix socket in that folder and on a free
# loopback port. As root, it runs as the unprivileged user kestrova-pgtest
# (created if missing), since PostgreSQL refuses to run as root. The command
# finds it in the environment:
#   KESTROVA_PG_HOST, KESTROVA_PG_PORT  the loopback address and port
#   KESTROVA_PG_USER, KESTROVA_PG_PASSWORD  a superuser and its password
#     (password authentication on the loopback, as a team's server has it)
#   KESTROVA_PG_CTL  pg_ctl for this server: "$KESTROVA_PG_CTL stop" and
#     "$KESTROVA_PG_CTL start" take it away and bring it back (an outage)
# Exit status: the command's; 77 when PostgreSQL is not installed.
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pgserver.sh: PostgreSQL is not installed (scripts/install-deps.sh installs it)" >&2
  exit 77
fi

as_user=()
user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  user=kestrova-pgtest
  if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  fi
  as_user=(runuser -u "$user" --)
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-pg.XXXXXX")
chmod 755 "$tmp"
[ ${#as_user[@]} -eq 0 ] || chown "$user" "$tmp"
data=$tmp/data

stop() {
  "${as_user[@]}" "$bindir/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Should this script be killed outright, a watcher stops the server.
parent=$$
setsid bash -c "while kill -0 $parent 2>/dev/null; do sleep 1; done
  [ -d '$data' ] && ${as_user[*]} '$bindir/pg_ctl' -D '$data' -m immediate stop >/dev/null 2>&1
  rm -rf '$tmp'" </dev/null >/dev/null 2>&1 &

password=kestrova-test-$RANDOM$RANDOM
printf '%s\n' "$password" >"$tmp/pwfile"
[ ${#as_user[@]} -eq 0 ] || chown "$user" "$tmp/pwfile"
"${as_user[@]}" "$bindir/initdb" -D "$data" -U postgres --pwfile="$tmp/pwfile" --auth-local=trust \
  --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$tmp/initdb.log" 2>&1 ||
  { cat "$tmp/initdb.log" >&2; exit 1; }
rm -f "$tmp/pwfile"

# A free loopback port; should another process take it first, try again.
for attempt in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if "${as_user[@]}" "$bindir/pg_ctl" -D "$data" -l "$tmp/server.log" -w -t 30 \
    -o "-k $tmp -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >/dev/null; then
    break
  fi
  [ "$attempt" -lt 5 ] || { cat "$tmp/server.log" >&2; exit 1; }
done

# The same server stopped and started again by the command.
cat >"$tmp/pgctl" <<EOF
#!/bin/sh
exec ${as_user[*]} '$bindir/pg_ctl' -D '$data' -l '$tmp/server.log' -w -t 30 -m fast \\
  -o "-k $tmp -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" "\$@"
EOF
chmod 755 "$tmp/pgctl"
export KESTROVA_PG_CTL=$tmp/pgctl
export KESTROVA_PG_HOST=127.0.0.1 KESTROVA_PG_PORT=$port KESTROVA_PG_USER=postgres KESTROVA_PG_PASSWORD=$password
unset PGHOST PGPORT PGUSER PGPASSWORD PGDATABASE PGSERVICE PGSSLMODE
status=0
"$@" || status=$?
exit $status
