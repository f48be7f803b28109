#!/usr/bin/env bash
# The catalogue of bad inputs: one row of catalogue.tsv per input, each run
# through the real binary and held to its exact outcome.
#
#   catalogue.sh RESPRED [TABLE]
#
# Columns of the table, separated by tabs ("-" for an empty cell; lines
# beginning with "#" are comments):
#   name      the row's name; its files go to the fresh folder $W
#   setup     a bash snippet that makes the input in $W ("-": the input is a
#             fixture in tests/data/bad); exit status 77 skips the row
#   command   a bash snippet; `respred` runs the binary
#   status    the expected exit status
#   stream    out:  standard output ends with the expected text and standard
#                   error is empty
#             both: standard output ends with the expected text, and
#                   standard error holds the same text (an error printed on
#                   standard output is copied there), then only "hint:"
#                   lines (the hints are checked by first_mistakes.sh)
#             err:  standard error is exactly the expected text
#             pred: the lines of standard output that do not begin with "#"
#                   (predictions, input printouts) are exactly the expected
#                   text, the run ends with its "# Nlines" line, and standard
#                   error is empty
#   expected  the text, with printf %b escapes (\n, \t, \r, \\, \xHH, \0NNN)
#
# Both snippets run in tests/data/bad with $BAD (that folder), $DATA
# (tests/data), $W and $RESPRED set. In the outputs, $W reads as "W" and
# $DATA as "DATA". Helpers for the snippets: wrap_gzip puts a gzip on the
# PATH (via $W/bin) that records in $W/gzip_done when it has ended, a short
# while after the real one; check_children reports on standard error a
# decompressor that was not waited for and any process still running on a
# file of $W; as_user runs a command as an unprivileged user when run as root
# (status 77, which skips the row, when it cannot).
set -u
RESPRED=$1
HERE=$(cd "$(dirname "$0")" && pwd)
TABLE=${2:-$HERE/catalogue.tsv}
DATA=$(cd "$HERE/.." && pwd)/data
BAD=$DATA/bad
WORK=$(mktemp -d)
trap 'chmod -R u+rwx "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
export RESPRED DATA BAD
export USER=tester

# The helpers the snippets use.
source "$HERE/catalogue_lib.sh"

rows=0
failed=0
skipped=0
while IFS=$'\t' read -r name setup command status stream expected; do
  case $name in '' | '#'*) continue ;; esac
  rows=$((rows + 1))
  W=$WORK/$name
  mkdir -p "$W"
  chmod 755 "$W"
  export W
  [ "$setup" = - ] && setup=:
  [ "$expected" = - ] && expected=
  (cd "$BAD" && bash -c "$setup") >"$W.setup" 2>&1 </dev/null
  rc=$?
  if [ "$rc" = 77 ]; then
    echo "SKIP $name (cannot be run here: $(cat "$W.setup"))"
    skipped=$((skipped + 1))
    continue
  elif [ "$rc" != 0 ]; then
    echo "FAIL $name: setup failed"; cat "$W.setup"
    failed=$((failed + 1))
    continue
  fi

  got=0
  (cd "$BAD" && bash -c "$command") >"$W.out" 2>"$W.err" </dev/null || got=$?
  for f in "$W.out" "$W.err"; do sed -i "s#$W#W#g; s#$DATA#DATA#g" "$f"; done
  if [ "$got" = 77 ]; then
    echo "SKIP $name (cannot be run here)"
    skipped=$((skipped + 1))
    continue
  fi
  printf '%b' "$expected" >"$W.want"

  why=
  [ "$got" = "$status" ] || why="exit status $got, expected $status"
  case $stream in
    out)
      n=$(wc -c <"$W.want")
      tail -c "$n" "$W.out" | cmp -s - "$W.want" || why="${why:+$why; }standard output does not end with the expected text"
      [ -s "$W.err" ] && why="${why:+$why; }standard error is not empty"
      tail -c "$n" "$W.out" >"$W.got"
      ;;
    both)
      n=$(wc -c <"$W.want")
      tail -c "$n" "$W.out" | cmp -s - "$W.want" || why="${why:+$why; }standard output does not end with the expected text"
      head -c "$n" "$W.err" | cmp -s - "$W.want" || why="${why:+$why; }standard error does not begin with the expected text"
      tail -c +"$((n + 1))" "$W.err" | grep -qv '^hint: ' && why="${why:+$why; }standard error holds more than the text and hints"
      head -c "$n" "$W.err" >"$W.got"
      ;;
    err)
      cmp -s "$W.err" "$W.want" || why="${why:+$why; }standard error differs"
      cp "$W.err" "$W.got"
      ;;
    pred)
      grep -av '^#' "$W.out" >"$W.got"
      cmp -s "$W.got" "$W.want" || why="${why:+$why; }prediction lines differ"
      tail -n 1 "$W.out" | grep -aq '^# Nlines ' || why="${why:+$why; }the run did not end with its summary line"
      [ -s "$W.err" ] && why="${why:+$why; }standard error is not empty"
      ;;
    *)
      why="unknown stream '$stream'"
      ;;
  esac
  if [ -n "$why" ]; then
    failed=$((failed + 1))
    echo "FAIL $name: $why"
    echo "  command: $command"
    echo "  expected ($stream):"; cat -A "$W.want" | head -n 20 | sed 's/^/    /'
    echo "  got:"; cat -A "$W.got" | head -n 20 | sed 's/^/    /'
    echo "  standard error:"; cat -A "$W.err" | head -n 10 | sed 's/^/    /'
    echo "  end of standard output:"; tail -n 5 "$W.out" | cat -A | sed 's/^/    /'
  fi
done <"$TABLE"

echo "catalogue: $rows rows, $failed failed, $skipped skipped"
[ "$rows" -gt 0 ] && [ "$failed" = 0 ]
