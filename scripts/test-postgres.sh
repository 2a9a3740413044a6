#!/bin/sh
# Starts a private PostgreSQL cluster for the tests and prints the libpq
# connection string that reaches it. Usage:
#   scripts/test-postgres.sh start DIR   -> prints "host=DIR port=... user=ormena dbname=ormena_test"
#   scripts/test-postgres.sh stop DIR
# The cluster lives in DIR (a temporary folder), listens only on a Unix socket
# in DIR and is owned by an unprivileged user (initdb refuses root).
set -eu
ACTION="$1"
DIR="$2"
PGBIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
PORT=54329

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

case "$ACTION" in
start)
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$DIR"
  fi
  chmod 0700 "$DIR"
  as_owner "$PGBIN/initdb" -D "$DIR/data" -U ormena --auth=trust --encoding=UTF8 --locale=C.UTF-8 >"$DIR/initdb.log" 2>&1
  as_owner "$PGBIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 60 \
    -o "-k $DIR -c listen_addresses= -p $PORT -c fsync=off -c max_connections=200" start >/dev/null
  "$PGBIN/createdb" -h "$DIR" -p "$PORT" -U ormena ormena_test
  # Case-blind text is the citext type; the test schemas find it in public.
  "$PGBIN/psql" -q -h "$DIR" -p "$PORT" -U ormena -d ormena_test -c "CREATE EXTENSION IF NOT EXISTS citext" >/dev/null
  echo "host=$DIR port=$PORT user=ormena dbname=ormena_test"
  ;;
stop)
  if [ -f "$DIR/data/postmaster.pid" ]; then
    as_owner "$PGBIN/pg_ctl" -D "$DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
