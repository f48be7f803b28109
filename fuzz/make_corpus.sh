#!/usr/bin/env bash
# Builds the seed corpora in fuzz/corpus/<target>/ from the test fixtures
# (tests/data, examples/) and the end-to-end command lines. Run from anywhere; the
# result is committed, so this only needs re-running when fixtures change.
# Inputs that the fuzzers found and that became regression cases live in
# fuzz/corpus/<target>/regress-* and are left alone.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=$ROOT/tests/data
C=$ROOT/fuzz/corpus
for t in weights older netlist actlist cmdline filename fasta pssm dssp predictions train; do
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

# fasta: the FASTA fixtures and a few residue files (split reads both), the
# example cut to a few records.
PREP=$DATA/prep
for f in "$PREP"/*.fasta; do cp "$f" "$C/fasta/$(basename "$f")"; done
head -c 1000 "$ROOT/examples/sample.fasta" >"$C/fasta/sample-head.fasta"
head -12 "$DATA/driver/small.act" >"$C/fasta/small.act"
cp "$DATA/driver/small.prof" "$C/fasta/small.prof"
cp "$DATA/act_files/commentfirst.prof" "$C/fasta/commentfirst.prof"
printf '\n  \n>a desc\nAC DE\n\tfgh*\n\n>b\nW\n' >"$C/fasta/blanks-lower-stop"
printf '>a\r\nACD\r\n>b\r\nEF\r\n' >"$C/fasta/crlf"
printf '>a\nAC1\n' >"$C/fasta/digit"
printf '>\nACD\n' >"$C/fasta/no-name"
printf '>a\n>b\nAC\n' >"$C/fasta/empty-record"
printf 'ACD\n>a\nAC\n' >"$C/fasta/text-first"
printf '# c\nX A c1 1 0.5\nX C c1 2 0.5\nX D c2 1 0.5\n' >"$C/fasta/residues-two-chains"

# pssm: byte 0 picks the scale (0 logistic, 1 half, 2 percent), then the
# psiblast output as it is.
for f in "$PREP"/*.pssm; do
  b=$(basename "$f" .pssm)
  { printf '\x00'; cat "$f"; } >"$C/pssm/logistic-$b"
  { printf '\x01'; cat "$f"; } >"$C/pssm/half-$b"
  { printf '\x02'; cat "$f"; } >"$C/pssm/percent-$b"
done
{ printf '\x00'; head -5 "$PREP/1ard_D.pssm"; tail -6 "$PREP/1ard_D.pssm"; } >"$C/pssm/three-rows"
{ printf '\x02'; head -5 "$PREP/1ard_D.pssm"; } >"$C/pssm/no-footer"

# dssp: the classic files cut to a few residues, the mmCIF files cut to a
# few rows of every loop; map texts in front of a 0x1E byte.
cifcut() { awk -v n="$1" '/^loop_/ { inloop = 1; rows = 0; print; next }
  /^_/ { print; next } /^#/ { inloop = 0; print; next } { if (!inloop || ++rows <= n) print }'; }
head -60 "$PREP/dssp/1tii_ac.dssp" | cut -c1-120 >"$C/dssp/1tii_ac-head.dssp"
zcat "$PREP/dssp/1tii_c_gap.dssp.gz" | head -60 | cut -c1-120 >"$C/dssp/1tii_c_gap-head.dssp"
zcat "$PREP/dssp/1tii_c_gap.cif.gz" | cifcut 24 >"$C/dssp/1tii_c_gap-cut.cif"
zcat "$PREP/dssp/1tii_ac.cif.gz" | cifcut 12 >"$C/dssp/1tii_ac-cut.cif"
{ printf 'HGI:H,EB:E,*:C\x1e'; head -40 "$PREP/dssp/1tii_ac.dssp"; } >"$C/dssp/map-classic"
{ printf 'H:a,-:b\x1e'; zcat "$PREP/dssp/1tii_c_gap.cif.gz" | cifcut 8; } >"$C/dssp/map-cif"
printf 'data_x\nloop_\n_a.b\n_a.c\n1 "q v"\n2 ;\n;text\nmore\n;\n' >"$C/dssp/cif-quotes-text"

# predictions: the predictor's outputs of the end-to-end cases, cut short.
for d in example_seq profile_and_activity ensemble_weights_sdev single_weight_sdev_zero skip_char_x \
         activity_sparse_showinp profile_pfac_ensemble; do
  head -c 6000 "$ROOT/tests/e2e/cases/$d/expected.out" >"$C/predictions/$d"
done
printf '# Output alphabet HEC\nH A x 1 0.5 Sdev= 0.1 0.25 Sdev= 0 0.25 Sdev= 0 H\nE B x 2 1e-3 0x1p-2 5\nC C y 1 nan inf\n' \
  >"$C/predictions/sdev-class-numbers"

# train: option words (one a line), 0x1E, a chain-weight file, 0x1E, a names file.
{ printf -- '-a\nx.act\n--validation-names\nn.tsv\n--hidden\n40,45\n-k\n2\n--window\n15\n-o\nout\n\x1e'
  printf '1s40_A 2\n# c\n2sdf_A 0.5\n\x1e'; head -20 "$ROOT/examples/train_split.tsv"; } >"$C/train/example"
{ printf -- '-p\nx.prof\n--lenpos\n0\n--validation-fraction\n0.2\n-o\nout\n--classes\nHE\n--imin\n-1\n-z\n500\n\x1e'
  printf 'a 1e-3\nb inf\n\x1e'; printf 'a\nb fam\nc fam valid\n'; } >"$C/train/profile"
printf -- '-a\nx\n-p\ny\n--iprof\n1\n-o\no\n--balance\n-qj3\n--seed=7\n--rate\nnan\n' >"$C/train/conflicts"
printf -- '-h\n' >"$C/train/help"
printf -- '--window\n-3\n--hidden\n1,,2\n-qx\n\x1ea -1\n\x1e#only\n' >"$C/train/bad-values"
