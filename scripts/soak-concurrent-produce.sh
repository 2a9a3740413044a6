#!/bin/sh
# Soak for concurrent batch production: two "ormena produce --all" runs of the
# same few hundred documents into one folder at the same time, repeated. Each
# round must end with every document of both runs there, under a name of its
# own, whole (a sound .docx), mode 0600, nothing else in the folder, and both
# summaries saying so ("Сформировано документов: N из N.", "С ошибками: 0.",
# exit code 0). Any round that does not fails the soak (exit code 1).
#
#   scripts/soak-concurrent-produce.sh [ROUNDS] [COPIES]
#     ROUNDS  rounds to run (default 20; e.g. 2 for a quick check)
#     COPIES  copies of each sample contract (default 50: 6 + 6*50 = 306 documents)
#   ORMENA_BUILD=dir         the build tree (default ./build)
#   SOAK_PRIVATE_ON_TMPFS=1  the private folder on /dev/shm (as with a tmpfs
#                            $XDG_RUNTIME_DIR): every file is copied across
#                            file systems instead of renamed
#   SOAK_KEEP=1              keep the working folder for a look afterwards
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${ORMENA_BUILD:-$ROOT/build}"
ROUNDS="${1:-20}"
COPIES="${2:-50}"
PROGRAM="$BUILD/src/ormena"
EXTENSION="$BUILD/src/ormena"
DEMO="$BUILD/demo"
TEMPLATE="Договор поставки"

for need in "$PROGRAM" "$DEMO/OrmenaDemo.mdb" "$DEMO/Shablon/dogovor_postavki.docx"; do
  [ -e "$need" ] || { echo "missing $need: build the project first" >&2; exit 2; }
done
for tool in sqlite3 unzip; do
  command -v "$tool" >/dev/null || { echo "the soak needs $tool" >&2; exit 2; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/ormena-soak.XXXXXX")"
cleanup() {
  [ -n "${PRIVATE_RUNTIME:-}" ] && rm -rf "$PRIVATE_RUNTIME"
  [ "${SOAK_KEEP:-0}" = 1 ] && { echo "working folder kept: $WORK"; return; }
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$WORK/home" "$WORK/tmp"
cp "$DEMO/OrmenaDemo.mdb" "$WORK/Ormena.mdb"
cp -r "$DEMO/Shablon" "$WORK/Shablon"
# Copies of the contracts with numbers and names of their own and the same values.
sqlite3 -cmd ".load $EXTENSION" "$WORK/Ormena.mdb" >/dev/null <<SQL
WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < $COPIES)
INSERT INTO Fio (Shablon_Id, Npp, Name)
  SELECT F.Shablon_Id, F.Npp + 1000 * k.n, F.Name || ' копия ' || k.n
  FROM Fio AS F, k WHERE F.Npp < 1000 AND F.Shablon_Id = (SELECT Id FROM Shablon WHERE Name = '$TEMPLATE');
INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Value_, Npp, DateIzm)
  SELECT V.Shablon_Id, N.Id, V.SprField_Id, V.Value_, V.Npp, V.DateIzm
  FROM Fio AS N JOIN Fio AS O ON O.Shablon_Id = N.Shablon_Id AND O.Npp = N.Npp % 1000
  JOIN FioValue AS V ON V.Fio_Id = O.Id WHERE N.Npp >= 1000;
SQL
COUNT="$(sqlite3 -cmd ".load $EXTENSION" "$WORK/Ormena.mdb" \
  "SELECT count(*) FROM Fio WHERE Shablon_Id = (SELECT Id FROM Shablon WHERE Name = '$TEMPLATE');")"

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM ORMENA_DATABASE XDG_RUNTIME_DIR
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache" TMPDIR="$WORK/tmp"
ROUTE="private folder and output on one file system (rename)"
if [ "${SOAK_PRIVATE_ON_TMPFS:-0}" = 1 ]; then
  PRIVATE_RUNTIME="$(mktemp -d /dev/shm/ormena-soak.XXXXXX)"
  export XDG_RUNTIME_DIR="$PRIVATE_RUNTIME"
  ROUTE="private folder on tmpfs, output on $(stat -f -c %T "$WORK") (copy)"
fi
echo "soak: $ROUNDS rounds, two runs of $COUNT documents each into one folder; $ROUTE"

# The file names a run's per-document lines report: "[i/n] № x name: file".
reported() {
  sed -n 's/^\[[0-9]*\/[0-9]*\] .*: \(.*\)$/\1/p' "$1"
}

failed_rounds=0
round=1
start="$(date +%s)"
while [ "$round" -le "$ROUNDS" ]; do
  out="$WORK/out-$round"
  for run in a b; do
    "$PROGRAM" produce --template "$TEMPLATE" --all --format same --out "$out" \
      --database "$WORK/Ormena.mdb" >"$WORK/$run.out" 2>"$WORK/$run.err" &
    eval "pid_$run=\$!"
  done
  problems=""
  for run in a b; do
    eval "pid=\$pid_$run"
    code=0
    wait "$pid" || code=$?
    [ "$code" -eq 0 ] || problems="$problems run $run exit $code ($(head -c 300 "$WORK/$run.err"));"
    grep -q "Сформировано документов: $COUNT из $COUNT\." "$WORK/$run.out" \
      || problems="$problems run $run summary: $(grep 'Сформировано' "$WORK/$run.out" || echo none);"
    grep -q "С ошибками: 0\." "$WORK/$run.out" || problems="$problems run $run reports errors;"
    reported "$WORK/$run.out" | sort >"$WORK/$run.files"
    n="$(wc -l <"$WORK/$run.files")"
    [ "$n" -eq "$COUNT" ] || problems="$problems run $run names $n files;"
  done
  sort "$WORK/a.files" "$WORK/b.files" >"$WORK/both.files"
  claimed_twice="$(uniq -d "$WORK/both.files" | wc -l)"
  [ "$claimed_twice" -eq 0 ] || problems="$problems $claimed_twice names claimed by both runs (replaced);"
  (cd "$out" && ls -A) | sort >"$WORK/present.files"
  present="$(wc -l <"$WORK/present.files")"
  if ! cmp -s "$WORK/both.files" "$WORK/present.files"; then
    problems="$problems folder differs from the summaries: $(comm -3 "$WORK/both.files" "$WORK/present.files" | wc -l) names;"
  fi
  bad=0
  while IFS= read -r name; do
    file="$out/$name"
    if [ ! -f "$file" ] || [ -L "$file" ] || [ ! -s "$file" ] || [ "$(stat -c %a "$file")" != 600 ] \
      || ! unzip -tqq "$file" >/dev/null 2>&1; then
      bad=$((bad + 1))
    fi
  done <"$WORK/present.files"
  [ "$bad" -eq 0 ] || problems="$problems $bad files empty, damaged, not 0600 or not regular;"
  if [ -n "$problems" ]; then
    failed_rounds=$((failed_rounds + 1))
    echo "round $round: FAILED:$problems"
  else
    echo "round $round: ok, $present files ($COUNT + $COUNT), every one whole and 0600"
  fi
  rm -rf "$out"
  round=$((round + 1))
done
seconds=$(( $(date +%s) - start ))
echo "soak: $ROUNDS rounds in $seconds s, $failed_rounds failed"
[ "$failed_rounds" -eq 0 ]
