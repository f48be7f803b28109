#!/usr/bin/env bash
# The workflow on a FASTA file of the 112 example chains, cut into 5 shards,
# for the sequence ensemble (-a) and the profile ensemble (-p with the
# BLOSUM62 profile): the merged output equals one whole run over
# respred-prep fasta's residue lines from the first network-loading line on.
# Usage: workflow_fasta_test.sh RESPRED RESPRED_PREP SOURCE_DIR
set -u
RESPRED=$1 PREP=$2 SRC=$3
. "$(dirname "$0")/lib.sh"
need snakemake

# One FASTA record a chain, 60 letters a line.
gzip -dc examples/test.act.gz | awk '
  $3 != chain { if (seq != "") print_seq(); chain = $3; seq = "" }
  { seq = seq $2 }
  END { print_seq() }
  function print_seq(  i) { print ">" chain; for (i = 1; i <= length(seq); i += 60) print substr(seq, i, 60) }
' >chains.fasta
[ "$(grep -c '^>' chains.fasta)" -eq 112 ] || fail "the FASTA does not hold 112 chains"

# input option | network list | respred-prep fasta options of the whole run
while read -r opt nets fasta_opts; do
  out=run$opt
  { programs_config; printf 'inputs: [chains.fasta]\nshards: 5\noutdir: %s\ninput_option: "%s"\nnetworks: %s\n' \
      "$out" "$opt" "$nets"; } >"$out.yaml"
  workflow --configfile "$out.yaml" --cores 2 >"$out.log" 2>&1 || { cat "$out.log"; fail "$opt: the workflow failed"; }
  [ "$(ls "$out/chains/residues" | wc -l)" -eq 5 ] || fail "$opt: not 5 residue shards"
  # shellcheck disable=SC2086
  "$PREP" fasta $fasta_opts -o "whole$opt.res" chains.fasta || fail "$opt: respred-prep fasta failed"
  "$RESPRED" -slist -pc "$opt" "whole$opt.res" "$WORK/$out/networks.lst" >"whole$opt.out" || fail "$opt: the whole run failed"
  cmp <(from_loading "whole$opt.out") <(from_loading "$out/chains.out") || fail "$opt: merged output differs from the whole run"
done <<'CASES'
-a examples/nets_seq.lst
-p examples/nets_prof.lst --profile blosum62
CASES
echo "PASS"
