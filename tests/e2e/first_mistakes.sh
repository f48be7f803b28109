#!/usr/bin/env bash
# A new user's first mistakes: one row of first_mistakes.tsv per mistake (or
# first step), each run through the real programs and held to its standard
# error (the message and its hint), its exit status and its standard output.
#
#   first_mistakes.sh RESPRED RESPRED_PREP RESPRED_TRAIN ROOT
#
# Columns of the table, separated by tabs (lines beginning with "#" are
# comments):
#   name     the row's name; its files go to the fresh folder $W
#   command  a bash snippet run in ROOT (the repository's top folder);
#            `respred`, `respred-prep` and `respred-train` run the programs,
#            `no_reader CMD...` runs CMD with its standard output a pipe
#            whose reader has gone; exit status 77 skips the row
#   status   the expected exit status
#   stdout   "-": standard output is empty; "#": it holds only "#" lines
#            (the run header and listing, no message); otherwise the text
#            it ends with
#   stderr   "-": standard error is empty; otherwise exactly this text
# Texts take printf %b escapes. In the outputs, $W reads as "W", ROOT as
# "ROOT" and the project's version as "VERSION". No line of standard output
# may begin with "hint:": hints go to standard error only.
set -u
RESPRED=$1
PREP=$2
TRAIN=$3
ROOT=$(cd "$4" && pwd -P)
HERE=$(cd "$(dirname "$0")" && pwd)
TABLE=$HERE/first_mistakes.tsv
VERSION=$(sed -n 's/^project(respred VERSION \([^ ]*\) .*/\1/p' "$ROOT/CMakeLists.txt")
WORK=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$WORK"' EXIT
export RESPRED PREP TRAIN ROOT
export USER=tester

respred() { (exec -a respred "$RESPRED" "$@"); }
respred-prep() { (exec -a respred-prep "$PREP" "$@"); }
respred-train() { (exec -a respred-train "$TRAIN" "$@"); }
# Runs "$@" writing into a pipe whose only reader has closed it already.
no_reader() {
  local gone=$W/reader_gone
  rm -f "$gone"
  { until [ -e "$gone" ]; do sleep 0.01; done; "$@"; } | (exec 0<&-; : >"$gone")
  return "${PIPESTATUS[0]}"
}
export -f respred respred-prep respred-train no_reader

rows=0
failed=0
skipped=0
while IFS=$'\t' read -r name command status stdout stderr; do
  case $name in '' | '#'*) continue ;; esac
  rows=$((rows + 1))
  W=$WORK/$name
  mkdir -p "$W"
  export W
  got=0
  (cd "$ROOT" && bash -c "$command") >"$W.out" 2>"$W.err" </dev/null || got=$?
  if [ "$got" = 77 ]; then
    echo "SKIP $name (cannot be run here)"
    skipped=$((skipped + 1))
    continue
  fi
  for f in "$W.out" "$W.err"; do sed -i "s#$W#W#g; s#$ROOT#ROOT#g; s#$VERSION#VERSION#g" "$f"; done
  why=
  [ "$got" = "$status" ] || why="exit status $got, expected $status"
  if [ "$stdout" = - ]; then
    [ -s "$W.out" ] && why="${why:+$why; }standard output is not empty"
  elif [ "$stdout" = '#' ]; then
    grep -aqv '^#' "$W.out" && why="${why:+$why; }standard output holds more than '#' lines"
  else
    printf '%b' "$stdout" >"$W.want_out"
    n=$(wc -c <"$W.want_out")
    tail -c "$n" "$W.out" | cmp -s - "$W.want_out" || why="${why:+$why; }standard output does not end with the expected text"
  fi
  grep -aq '^hint:' "$W.out" && why="${why:+$why; }a hint on standard output"
  [ "$stderr" = - ] && stderr=
  printf '%b' "$stderr" >"$W.want_err"
  cmp -s "$W.err" "$W.want_err" || why="${why:+$why; }standard error differs"
  if [ -n "$why" ]; then
    failed=$((failed + 1))
    echo "FAIL $name: $why"
    echo "  command: $command"
    echo "  expected standard error:"; cat -A "$W.want_err" | sed 's/^/    /'
    echo "  standard error:"; cat -A "$W.err" | head -n 10 | sed 's/^/    /'
    echo "  end of standard output:"; tail -n 3 "$W.out" | cat -A | sed 's/^/    /'
  fi
done <"$TABLE"

echo "first mistakes: $rows rows, $failed failed, $skipped skipped"
[ "$rows" -gt 0 ] && [ "$failed" = 0 ]
