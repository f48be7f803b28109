#!/usr/bin/env bash
# Profiles from PSI-BLAST (the blast_db setting): a database of four sample
# chains (makeblastdb), searched for the five sample chains and one made-up
# chain no entry matches, in 2 shards. The merged output equals one respred
# run over the profiles made by hand (psiblast per chain, respred-prep pssm;
# BLOSUM62 rows for the chain without a hit), the user is warned about that
# chain and OUTDIR/NAME.nohits names it; on the logistic scale its BLOSUM62
# rows are on that scale too; with no_hits: error the shard fails, naming the
# chain, and no merged file is left. With a cascade, through the Slurm
# profile too, it predicts the same. A missing database, activity input or
# residue-file input stops the workflow with a message.
# Usage: workflow_blast_test.sh RESPRED RESPRED_PREP SOURCE_DIR
set -u
RESPRED=$1 PREP=$2 SRC=$3
. "$(dirname "$0")/lib.sh"
need snakemake psiblast makeblastdb

awk '/^>/ {n++} n <= 4' examples/sample.fasta >db.fasta
makeblastdb -in db.fasta -dbtype prot -out db/sample >makeblastdb.log 2>&1 || { cat makeblastdb.log; fail "makeblastdb failed"; }
{ cat examples/sample.fasta; printf '>nohit\nWWWWPPPPWWWWPPPPMMMMWWWWPPPPHHHHWWWW\n'; } >query.fasta
base() {
  programs_config
  printf 'inputs: [query.fasta]\nshards: 2\nnetworks: examples/nets_prof.lst\ninput_option: "-p"\n'
  printf 'blast_db: db/sample\nblast_threads: 2\noutdir: %s\npssm_scale: %s\nno_hits: %s\n' "$1" "$2" "$3"
}

# The profiles by hand, one chain at a time, on the half scale.
awk '/^>/ {close(f); f = "chain-" (++n) ".fasta"} {print >f}' query.fasta
for f in chain-*.fasta; do
  c=${f%.fasta} name=$(head -1 "$f" | cut -c2-)
  psiblast -query "$f" -db db/sample -num_iterations 3 -evalue 0.001 -out_ascii_pssm "$c.pssm" -out /dev/null 2>/dev/null \
    || fail "psiblast failed on $f"
  if [ -e "$c.pssm" ]; then
    "$PREP" pssm --scale half --name "$name" -o "$c.prof" "$c.pssm" || fail "respred-prep pssm failed on $c.pssm"
  else
    echo "$name" >>whole.nohits
    "$PREP" fasta --profile blosum62 -o "$c.prof" "$f" || fail "respred-prep fasta failed on $f"
  fi
done
[ "$(cat whole.nohits)" = nohit ] || fail "chains without a hit by hand: $(cat whole.nohits)"
cat $(ls chain-*.prof | sort -t- -k2n) >whole.prof

base half half blosum62 >half.yaml
workflow --configfile half.yaml --cores 2 >half.log 2>&1 || { cat half.log; fail "the workflow failed"; }
"$RESPRED" -slist -pc -p whole.prof "$WORK/half/networks.lst" >whole.out || fail "the whole run failed"
cmp <(from_loading whole.out) <(from_loading half/query.out) || fail "the merged output differs from the whole run"
cmp whole.nohits half/query.nohits || fail "the chains without a hit: $(cat half/query.nohits)"
[ "$(grep -c 'Warning. The chain nohit of .* has no PSI-BLAST hit' half.log)" -eq 1 ] \
  || { cat half.log; fail "no warning while the shard ran"; }
grep -q '^Warning. 1 chain(s) of query.fasta had no PSI-BLAST hit' half.log || fail "no warning at the end of the run"

# With a cascade as well, on this machine and through the Slurm profile
# (stand-ins for sbatch and sacct): the same merged output, and the psiblast
# and level jobs submitted with the threads, memory and time set.
echo "$SRC/tests/data/workflow/prof_level2.syn 1.0" >prof2.lst
{ base here half blosum62; printf 'levels: [prof2.lst]\nblast_mem_mb: 300\nblast_runtime: 9\nmem_mb: 444\nruntime: 22\n'; } >here.yaml
sed 's/^outdir: here$/outdir: cluster/' here.yaml >cluster.yaml
workflow --configfile here.yaml --cores 2 >here.log 2>&1 || { cat here.log; fail "the cascade failed"; }
( slurm_standins
  workflow --profile "$SRC/workflow/profiles/slurm" --configfile cluster.yaml >cluster.log 2>&1 ) \
  || { cat cluster.log; fail "the cascade through the Slurm profile failed"; }
cmp <(grep -v '^#' here/query.out) <(grep -v '^#' cluster/query.out) || fail "the cluster's predictions differ"
[ "$(submitted_jobs)" = "$(printf '%s\n' "level1 2 1 444 22" "merge 1 1 500 60" "predict 2 1 444 22" \
  "profile 2 2 300 9" "split 1 1 500 60")" ] || fail "submitted jobs (rule count threads MB minutes): $(submitted_jobs)"

# The logistic scale: P's BLOSUM62 score with P, 7, as 1/(1+e^-7) (half: 0.9707).
base logistic logistic blosum62 >logistic.yaml
workflow --configfile logistic.yaml --cores 2 >logistic.log 2>&1 || { cat logistic.log; fail "the logistic run failed"; }
[ "$(awk '$3 == "nohit" && $2 == "P" {print $19}' logistic/query/profiles/shard-*.prof | sort -u)" = 0.9991 ] \
  || fail "the BLOSUM62 rows are not on the logistic scale"

base fail half error >fail.yaml
if workflow --configfile fail.yaml --cores 2 >fail.log 2>&1; then fail "no_hits error: the workflow succeeded"; fi
[ ! -e fail/query.out ] || fail "no_hits error: a merged file was left"
grep -q "Error. The chain nohit of .* has no PSI-BLAST hit" fail.log || { cat fail.log; fail "no_hits error: no message"; }

# name | settings | message (no job runs)
while IFS='|' read -r name settings want; do
  base "$name" half blosum62 >"$name.yaml"
  # shellcheck disable=SC2086
  if workflow --configfile "$name.yaml" --cores 1 --config $settings >"$name.log" 2>&1; then fail "$name: the workflow succeeded"; fi
  grep -qF -- "$want" "$name.log" || { cat "$name.log"; fail "$name: no message [$want]"; }
done <<'CASES'
missing_db|blast_db=db/none|The BLAST database db/none (setting blast_db) was not found
activity|input_option=-a|blast_db gives profiles: input_option must be -p
residue_input|inputs=examples/sample.prof|blast_db needs FASTA input, but examples/sample.prof holds residue lines
CASES
[ ! -e missing_db ] && [ ! -e activity ] || fail "a job ran despite a failed check"
echo "PASS"
