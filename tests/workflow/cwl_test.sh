#!/usr/bin/env bash
# The CWL descriptions (cwl/): each validates; the sharded workflow (split,
# one respred job a shard, merge) on the 112 example chains in 5 shards gives
# the output of one respred.cwl run over the whole file from the first
# network-loading line on; a failing respred run fails its step.
# Usage: cwl_test.sh RESPRED RESPRED_PREP SOURCE_DIR
set -u
RESPRED=$1 PREP=$2 SRC=$3
. "$(dirname "$0")/lib.sh"
need cwltool
command -v node >/dev/null 2>&1 || command -v nodejs >/dev/null 2>&1 || need node

# The tools run the programs by name.
mkdir bin && ln -s "$RESPRED" bin/respred && ln -s "$PREP" bin/respred-prep
export PATH=$WORK/bin:$PATH

for f in "$SRC"/cwl/*.cwl; do
  cwltool --validate "$f" >validate.log 2>&1 || { cat validate.log; fail "$f is not valid"; }
done

weights=$(for k in 1 2 3 4 5; do printf '  - {class: File, path: %s/examples/seq_%d.syn}\n' "$SRC" "$k"; done)
printf 'input: {class: File, path: %s/examples/test.act.gz}\nshards: 5\nweight_files:\n%s\n' "$SRC" "$weights" >sharded.yml
printf 'activity: {class: File, path: %s/examples/test.act.gz}\nweight_files:\n%s\n' "$SRC" "$weights" >whole.yml
cwltool --quiet --outdir sharded "$SRC/cwl/respred-sharded.cwl" sharded.yml >sharded.json 2>sharded.log \
  || { cat sharded.log; fail "the sharded workflow failed"; }
cwltool --quiet --outdir whole "$SRC/cwl/respred.cwl" whole.yml >whole.json 2>whole.log \
  || { cat whole.log; fail "the whole run failed"; }
[ -s sharded/test.out ] && [ -s whole/respred.out ] || fail "outputs missing: $(ls sharded whole)"
grep -q '^# SYNAPS_ZEL_Read_FILE (seq_1.syn)$' whole/respred.out || fail "the staged list does not name seq_1.syn"
cmp <(from_loading whole/respred.out) <(from_loading sharded/test.out) || fail "the sharded output differs from the whole run"
[ "$(grep -c '^C\|^H\|^E' sharded/test.out)" -eq 27629 ] || fail "not every residue predicted"

# respred failing (a line with a value among lines without) fails the step.
gzip -dc examples/test.act.gz | awk 'NR == 300 {print $1, $2, $3, $4, "0.5"; next} {print}' >bad.act
printf 'activity: {class: File, path: %s/bad.act}\nweight_files:\n%s\n' "$WORK" "$weights" >bad.yml
if cwltool --quiet --outdir bad "$SRC/cwl/respred.cwl" bad.yml >bad.json 2>bad.log; then
  fail "a failing respred run succeeded"
fi
grep -q "permanentFail" bad.log || { cat bad.log; fail "no permanent failure reported"; }

# The FASTA step, once respred-prep has it: the same lines as the program.
if "$PREP" fasta -h >/dev/null 2>&1; then
  printf '>one\nMKVLA\n>two\nGGHW\n' >tiny.fasta
  printf 'fasta: [{class: File, path: %s/tiny.fasta}]\nprofile: blosum62\n' "$WORK" >fasta.yml
  cwltool --quiet --outdir fasta "$SRC/cwl/respred-prep.cwl#fasta" fasta.yml >fasta.json 2>fasta.log \
    || { cat fasta.log; fail "the fasta step failed"; }
  "$PREP" fasta --profile blosum62 -o direct.txt tiny.fasta
  cmp fasta/residues.txt direct.txt || fail "the fasta step's lines differ from the program's"
else
  echo "respred-prep fasta is not available: its CWL step is validated only"
fi
echo "PASS"
