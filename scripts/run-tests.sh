#!/bin/sh
# Installs what Ormena needs, builds it and runs every test with ctest; then
# builds a second tree with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) and runs there the tests that never start the office, and every
# libFuzzer harness of fuzz/ for about a minute each.
#
#   ORMENA_SKIP_SANITIZERS=1  only the normal build and tests
#   ORMENA_FUZZ_SECONDS=N     time of each fuzzer (default 60)
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"

stage() {
  echo "==== $1 ($(date -u +%H:%M:%S))"
}

stage "build"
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

# Two at a time: each test program has its own office, folders and server schema.
stage "tests"
(cd "$ROOT/build" && ctest --output-on-failure --timeout 900 -j2 "$@")

if [ "${ORMENA_SKIP_SANITIZERS:-0}" = 1 ]; then
  exit 0
fi

ASAN="$ROOT/build-asan"
stage "sanitizer build"
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$ASAN" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORMENA_SANITIZE=ON -DORMENA_FUZZ=ON -DORMENA_BUILD_BENCHMARKS=OFF
cmake --build "$ASAN" --target ormena_sanitizer_run

# Any report stops the program with an error; only the UNO bridge's vptr
# reports and UNO's own leaks at exit are suppressed (sanitizers/*.supp).
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/sanitizers/ubsan.supp"
export LSAN_OPTIONS="suppressions=$ROOT/sanitizers/lsan.supp:print_suppressions=0"

# The tests that never start the office: the common, app and db programs
# (ctest labels by folder of tests/) and the docs program's suites that need
# none (fill engine, spreadsheet readers, template files: label
# docs-no-office). The office tests run in the normal tree above.
stage "sanitizer tests (labels common, app, db, docs-no-office)"
(cd "$ASAN" && ctest --output-on-failure --timeout 900 -j2 -L '^(common|app|db|docs-no-office)$')

# Every fuzzer built from fuzz/<name>_fuzz.cpp, on a copy of fuzz/corpus/<name>/,
# as many at once as there are processors (at most 4); each one's output is
# printed when it ends, and any finding fails the run.
SECONDS_EACH="${ORMENA_FUZZ_SECONDS:-60}"
FUZZ_WORK="$ASAN/fuzz-run"
rm -rf "$FUZZ_WORK"
mkdir -p "$FUZZ_WORK"
AT_ONCE="$(nproc)"
[ "$AT_ONCE" -le 4 ] || AT_ONCE=4
found=0
failed=0
running=""
finish_fuzzers() {
  for entry in $running; do
    pid="${entry%%:*}"
    name="${entry#*:}"
    if wait "$pid"; then
      echo "---- fuzzer $name: no finding"
    else
      echo "---- fuzzer $name: FAILED" >&2
      failed=1
    fi
    cat "$FUZZ_WORK/$name/output.txt"
  done
  running=""
}
stage "fuzzers (${SECONDS_EACH} s each, ${AT_ONCE} at once)"
for fuzzer in "$ASAN"/fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  found=$((found + 1))
  name="$(basename "$fuzzer" _fuzz)"
  mkdir -p "$FUZZ_WORK/$name/corpus" "$FUZZ_WORK/$name/artifacts"
  if [ -d "$ROOT/fuzz/corpus/$name" ]; then
    cp -R "$ROOT/fuzz/corpus/$name/." "$FUZZ_WORK/$name/corpus/"
  fi
  "$fuzzer" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$FUZZ_WORK/$name/artifacts/" "$FUZZ_WORK/$name/corpus" >"$FUZZ_WORK/$name/output.txt" 2>&1 &
  running="$running $!:$name"
  if [ $((found % AT_ONCE)) = 0 ]; then
    finish_fuzzers
  fi
done
finish_fuzzers
if [ "$found" = 0 ]; then
  echo "no fuzzer was built in $ASAN/fuzz" >&2
  exit 1
fi
if [ "$failed" = 1 ]; then
  echo "a fuzzer found a fault: see its output above and $FUZZ_WORK/<name>/artifacts" >&2
  exit 1
fi
stage "done"
