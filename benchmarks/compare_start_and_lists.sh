#!/bin/sh
# Runs the start and list benchmarks of two builds one after the other, in one
# run, for a side-by-side comparison: the start-up schema check, the document
# list, both engines (when ORMENA_TEST_PG names a server) and the start of the
# real program to a shown main window. The start is timed by this build's
# start_bench for both programs; an older build only needs its program and its
# own check_database_bench, data_module_bench and engines_bench.
#
#   benchmarks/compare_start_and_lists.sh OLD_BUILD NEW_BUILD
set -eu
old=$1
new=$2
echo "== $(date -u '+%F %T UTC'); load: $(uptime)"
for build in "$old" "$new"; do
  echo "== check_database_bench ($build)"
  "$build/benchmarks/check_database_bench" --benchmark_filter=UpToDate\|Integrity
  echo "== data_module_bench ($build)"
  "$build/benchmarks/data_module_bench"
  if [ -n "${ORMENA_TEST_PG:-}" ]; then
    echo "== engines_bench ($build)"
    "$build/benchmarks/engines_bench" --benchmark_filter=CheckUpToDate\|Sort\|LoadDocuments
  fi
  echo "== start_bench: $build/src/ormena"
  ORMENA_START_PROGRAM="$build/src/ormena" "$new/benchmarks/start_bench"
done
echo "== load at the end: $(uptime)"
