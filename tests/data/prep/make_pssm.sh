#!/usr/bin/env bash
# Makes the PSI-BLAST ASCII PSSM fixtures of the pssm tests with the real
# psiblast (Debian ncbi-blast+): a small protein database from the 112
# held-out chains of examples/test.act.gz, then two search rounds for three
# short chains. Run from anywhere; writes NAME.pssm and NAME.fasta next to
# this script.
#
#   bash tests/data/prep/make_pssm.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One FASTA record per chain of the residue file (label, letter, chain, position).
gzip -dc "$top/examples/test.act.gz" | awk '
  $3 != name { if (name != "") print ""; name = $3; printf ">%s\n", name }
  { printf "%s", $2 }
  END { print "" }' >"$work/chains.fasta"
makeblastdb -in "$work/chains.fasta" -dbtype prot -out "$work/chains" >/dev/null

for chain in 1znf_E 2EQQ_A 1ard_D; do
  awk -v want=">$chain" '/^>/ { keep = ($0 == want) } keep' "$work/chains.fasta" >"$here/$chain.fasta"
  psiblast -query "$here/$chain.fasta" -db "$work/chains" -num_iterations 2 \
    -out_ascii_pssm "$here/$chain.pssm" -out /dev/null
done
