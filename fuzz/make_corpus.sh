#!/usr/bin/env bash
# Builds the seed corpora in fuzz/corpus/<target>/ from the test fixtures
# (tests/data) and the end-to-end command lines. Run from anywhere; the
# result is committed, so this only needs re-running when fixtures change.
# Inputs that the fuzzers found and that became regression cases live in
# fuzz/corpus/<target>/regress-* and are left alone.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=$ROOT/tests/data
C=$ROOT/fuzz/corpus
for t in weights older netlist actlist cmdline filename; do
  mkdir -p "$C/$t"
  find "$C/$t" -type f ! -name 'regress-*' -delete
done

# weights: every weight-file fixture as it is.
for f in "$DATA"/nn/*.syn "$DATA"/driver/*.syn "$DATA"/bad/*.syn; do
  cp "$f" "$C/weights/$(basename "$(dirname "$f")")-$(basename "$f")"
done

# older: the fixtures of the older readers, and a few weight files of the
# main form (the alphabet and header lines are the same).
for f in "$DATA"/nn_older/*.syn "$DATA"/nn/example.syn "$DATA"/nn/perline.syn "$DATA"/driver/net321.syn; do
  cp "$f" "$C/older/$(basename "$(dirname "$f")")-$(basename "$f")"
done

# netlist: the list fixtures, and lines the reader treats specially.
for f in "$DATA"/driver/*.lst "$DATA"/bad/*.lst; do cp "$f" "$C/netlist/$(basename "$f")"; done
printf 'netA.syn 1.0\nnetB.syn 0.5\nnetC.syn\n' >"$C/netlist/three"
printf '   netA.syn   0.25\n #netA.syn\nnetA.syn abc\nnetA.syn 0.5 extra\n' >"$C/netlist/odd-entries"
printf '\n \n' >"$C/netlist/blank-lines"
printf 'x' >"$C/netlist/one-char"
printf '$FUZZ_A/x.syn 2\n$FUZZ_LONG$FUZZ_LONG.syn\n$PID.syn -1\n' >"$C/netlist/references"
printf 'a.syn nan\nb.syn inf\nc.syn 1e400\nd.syn -0\ne.syn 0x1p-2\n' >"$C/netlist/numbers"
printf 'net.syn 1.0\r\n\r\n' >"$C/netlist/crlf"

# actlist: a parameter header (see fuzz_actlist.cpp) in front of the residue
# fixtures; profile and activity pairs joined by a 0x1E byte.
#   byte 0 flags: 1 two inputs, 2 separators " ,\t", 4 showinp, 8 new3,
#                 16 letters coded in front, 32 composition, 64 raw input count
#   1 half window, 2 ends/lenpos/relsize, 3 iholel, 4 iholer, 5 low,
#   6 high, 7 pfac, 8 alphabet length, 9 composition count, 10-11 raw count
header() { printf "$1"; }
n=0
for f in "$DATA"/act/* "$DATA"/driver/*.act "$DATA"/driver/*.prof "$DATA"/bad/*.act "$DATA"/bad/*.prof; do
  b=$(basename "$(dirname "$f")")-$(basename "$f")
  { header '\x00\x01\x01\xff\xff\x00\x00\x00\x04\x02\x00\x00'; cat "$f"; } >"$C/actlist/plain-$b"
  { header '\x30\x02\x07\x02\x03\x00\x00\x00\x15\x02\x00\x00'; cat "$f"; } >"$C/actlist/sparse-compo-$b"
  { header '\x0c\x03\x0a\x01\x04\x0b\x09\x0b\x04\x02\x00\x00'; cat "$f"; } >"$C/actlist/showinp-hole-$b"
  n=$((n + 1))
done
{ header '\x01\x01\x00\xff\xff\x00\x00\x0b\x04\x02\x00\x00'; cat "$DATA/driver/small.prof"; printf '\x1e'
  cat "$DATA/driver/small.act"; } >"$C/actlist/paste-small"
{ header '\x41\x02\x05\x01\x03\x00\x00\x0c\x04\x02\x10\x00'; cat "$DATA/driver/small.prof"; printf '\x1e'
  head -3 "$DATA/driver/small.act"; } >"$C/actlist/paste-short-raw"
{ header '\x01\x00\x00\xff\xff\x00\x00\x00\x04\x02\x00\x00'; cat "$DATA/driver/one.prof"; printf '\x1e'
  cat "$DATA/driver/one.prof"; } >"$C/actlist/paste-one"

# cmdline: the end-to-end command lines, one word per line, and a few more.
i=0
for f in "$ROOT"/tests/e2e/cases/*/cmd; do
  { grep -o 'respred\( [^&<>]*\)\?' "$f" || true; } | while read -r line; do
    i=$((i + 1))
    # The words as the shell would split them, quotes removed.
    WORK=/tmp/work Q=q eval "set -- $line" 2>/dev/null || continue
    printf '%s\n' "$@" | head -c -1 >"$C/cmdline/$(basename "$(dirname "$f")")-$i"
  done
done
printf 'respred\n-h' >"$C/cmdline/help"
printf 'respred\nx\n-h' >"$C/cmdline/help-late"
printf 'respred\n-z\n12abc\n-imax\n-.5\n-s\nabc\nnet.syn' >"$C/cmdline/partial-numbers"
printf 'respred\n-v\n-v\n-pc\n-1\n-a\nx' >"$C/cmdline/break"
printf 'respred\n--\n-\nnet.syn' >"$C/cmdline/dashes"
printf 'respred\n-a\n$FUZZ_A/$PID.act\n-p\n$HOME.prof\nnet.syn' >"$C/cmdline/references"
printf 'respred\n-a\n%s\nnet.syn' "$(printf 'a%.0s' $(seq 1 256))" >"$C/cmdline/long-filename"

# filename: fixture names and "$" references.
for f in small.act small.prof small_both.syn bias.lst; do printf '%s' "$DATA/driver/$f" >"$C/filename/$f"; done
printf 'run$PID.log' >"$C/filename/pid"
printf '$HOME/nets/a.syn' >"$C/filename/home"
printf '$HOME.bak' >"$C/filename/home-dot"
printf '$NOSUCHVARIABLE/x' >"$C/filename/unset"
printf 'a$FUZZ_A$FUZZ_SLASH.d' >"$C/filename/two-refs"
printf 'x.act\nrest' >"$C/filename/newline"
printf '$' >"$C/filename/dollar"
printf '$/x' >"$C/filename/dollar-slash"
printf 'a$.b' >"$C/filename/dollar-dot"
printf '$FUZZ_LONG' >"$C/filename/long"
printf '$FUZZ_DOLLAR$FUZZ_NEWLINE' >"$C/filename/value-refs"
printf "a;'x'\"\$Q b.act" >"$C/filename/quotes"
printf '$PIDX$FUZZ_EMPTY.' >"$C/filename/pidx-empty"
