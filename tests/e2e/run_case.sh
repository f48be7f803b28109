#!/usr/bin/env bash
# Runs one end-to-end case: the real binary on fixtures, its standard output
# (without the run header's date, user, PWD and host lines), standard error
# and exit status compared with the expected files.
#
# A case folder holds:
#   cmd              a bash snippet run in the case folder; `respred` runs
#                    the binary (invoked under that name), $DATA is the test
#                    data folder, $WORK a fresh temporary folder
#   expected.out     expected standard output (header lines 2 to 5 dropped,
#                    the temporary folder's name replaced by WORK)
#   expected.status  expected exit status
#   expected.err     optional: expected standard error (empty when absent)
set -u
RESPRED=$1
CASE=$2
DATA=$(cd "$(dirname "$0")/.." && pwd)/data
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export RESPRED DATA WORK
export USER=tester
respred() { (exec -a respred "$RESPRED" "$@"); }
export -f respred

cd "$CASE" || exit 2
status=0
bash ./cmd >"$WORK/stdout" 2>"$WORK/stderr" || status=$?

# Drop the date, user, PWD and host lines of the run header: the four lines
# after a "# respred ..." line when a date line follows it. The command line
# itself stays.
awk '
  { line[NR] = $0 }
  END {
    date = "^# [A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9]+$"
    for (i = 1; i <= NR; i++) {
      print line[i]
      if (line[i] ~ /^# respred( |$)/ && i < NR && line[i + 1] ~ date) i += 4
    }
  }
'  "$WORK/stdout" | sed "s#$WORK#WORK#g" >"$WORK/stdout.filtered"
sed -i "s#$WORK#WORK#g" "$WORK/stderr"

fail=0
if ! diff -u expected.out "$WORK/stdout.filtered" >"$WORK/diff.out"; then
  echo "standard output differs:"; head -n 60 "$WORK/diff.out"; fail=1
fi
expected_err=/dev/null
[ -f expected.err ] && expected_err=expected.err
if ! diff -u "$expected_err" "$WORK/stderr" >"$WORK/diff.err"; then
  echo "standard error differs:"; head -n 30 "$WORK/diff.err"; fail=1
fi
want=$(cat expected.status)
if [ "$status" != "$want" ]; then
  echo "exit status $status, expected $want"; fail=1
fi
exit $fail
