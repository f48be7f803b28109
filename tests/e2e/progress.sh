#!/usr/bin/env bash
# The progress line: drawn on standard error only when it is a terminal
# (here the pseudo-terminal of script(1)), never with RESPRED_PROGRESS=0 or
# without a terminal, and standard output stays the same bytes either way.
#
#   progress.sh RESPRED EXAMPLES_DIR
set -u
RESPRED=$1
EX=$2
command -v script >/dev/null || { echo "script(1) not found: skipped"; exit 77; }
script -qec true /dev/null </dev/null >/dev/null 2>&1 || { echo "no pseudo-terminal to be had: skipped"; exit 77; }
W=$(mktemp -d)
cd "$EX/.." || exit 1   # the example list names its weight files from here
trap 'rm -rf "$W"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# Runs respred with standard error on a terminal and standard output into
# $W/$1.out; what the terminal received goes to $W/$1.tty.
on_tty() {
  local name=$1; shift
  script -qec "$* >'$W/$name.out'" /dev/null >"$W/$name.tty" </dev/null
}
body() { sed '2,5d' "$1"; }
run="'$RESPRED' -slist -pc -a '$EX/test.act.gz' '$EX/nets_seq.lst'"

"$RESPRED" -slist -pc -a "$EX/test.act.gz" "$EX/nets_seq.lst" >"$W/plain.out" 2>"$W/plain.err"
[ -s "$W/plain.err" ] && fail "standard error is not a terminal, yet it got: $(head -c 200 "$W/plain.err" | cat -v)"

on_tty tty "$run"
tty=$(tr '\r' '\n' <"$W/tty.tty")
grep -q 'respred: 1 sequences, 71 residues, [0-9]* residues/s, [0-9]*% read' <<<"$tty" || fail "no first-sequence line: $(cat -v "$W/tty.tty")"
grep -q 'respred: 112 sequences, 27629 residues, [0-9]* residues/s, 100% read' <<<"$tty" || fail "no final line: $(cat -v "$W/tty.tty")"
[[ "$(cat -v "$W/tty.tty")" == *'^M^[[K' ]] || fail "the line is not cleared at the end: $(cat -v "$W/tty.tty" | tail -c 80)"
cmp -s <(body "$W/plain.out") <(body "$W/tty.out") || fail "standard output differs with the progress line"

on_tty off "RESPRED_PROGRESS=0 $run"
[ -s "$W/off.tty" ] && fail "RESPRED_PROGRESS=0 still drew: $(cat -v "$W/off.tty")"
cmp -s <(body "$W/plain.out") <(body "$W/off.out") || fail "standard output differs with RESPRED_PROGRESS=0"

# Standard input has no size: no fraction.
on_tty stdin "gzip -dc '$EX/test.act.gz' | '$RESPRED' -slist -pc -a -- '$EX/nets_seq.lst'"
grep -q 'respred: 112 sequences, 27629 residues, [0-9]* residues/s' <<<"$(tr '\r' '\n' <"$W/stdin.tty")" \
  || fail "standard input: $(cat -v "$W/stdin.tty")"
grep -q 'read' "$W/stdin.tty" && fail "a fraction for standard input: $(cat -v "$W/stdin.tty")"

# An error in the middle: the line is cleared before the run ends, the
# message is where it always is, and its copy follows the cleared line on
# the terminal.
{ gzip -dc "$EX/test.act.gz" | head -n 3000; echo "junk"; } >"$W/bad.act"
on_tty bad "'$RESPRED' -slist -pc -a '$W/bad.act' '$EX/nets_seq.lst'"
[[ "$(cat -v "$W/bad.tty")" == *'^M^[[KError. Wrong line format of actfile junk'* ]] ||
  fail "the line is not cleared before the error's copy: $(cat -v "$W/bad.tty")"
tail -n 2 "$W/bad.out" | grep -q '^Error. Wrong line format of actfile junk' || fail "the error message moved: $(tail -n 2 "$W/bad.out")"

if [ "$fails" -gt 0 ]; then echo "$fails failed"; exit 1; fi
echo "progress: all checks passed"
