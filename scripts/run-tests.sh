#!/bin/sh
# Installs what Ormena needs, builds it and runs every test with ctest.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$ROOT/build"
export QT_QPA_PLATFORM=offscreen

# --- PostgreSQL: a private cluster for the shared-engine tests ---------------
# Started in a temporary folder, reached through a Unix socket there, stopped
# (and the folder removed) when this script ends in any way.
ORMENA_PG_DIR="$(mktemp -d)"
trap '"$ROOT/scripts/test-postgres.sh" stop "$ORMENA_PG_DIR"; rm -rf "$ORMENA_PG_DIR"' EXIT
trap 'exit 130' INT TERM
ORMENA_TEST_PG="$("$ROOT/scripts/test-postgres.sh" start "$ORMENA_PG_DIR")"
export ORMENA_TEST_PG
# --- end of the PostgreSQL block ---------------------------------------------

cd "$ROOT/build"
ctest --output-on-failure --timeout 900 "$@"
