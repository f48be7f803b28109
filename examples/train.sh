#!/usr/bin/env bash
# Trains the four example ensembles on examples/train.*.gz with the family
# split of train_split.tsv (391 training chains, 66 validation chains):
#   level 1: OUTDIR/seq_*.syn + OUTDIR/nets_seq.lst (sequence only) and
#            OUTDIR/prof_*.syn + OUTDIR/nets_prof.lst (profile);
#   level 2: OUTDIR/seq_level2_*.syn + OUTDIR/nets_seq_level2.lst and
#            OUTDIR/prof_level2_*.syn + OUTDIR/nets_prof_level2.lst, which
#            read the level-1 output of the list with the same stem.
# Level 2 trains on level-1 outputs from networks that never saw the chain:
# the training chains are split into FOLDS folds by family, and for each fold
# level-1 networks trained on the other folds predict it; the validation
# chains are predicted by the level-1 ensemble trained on all training chains
# (the one written here). The level-1 outputs are respred -slist lines, every
# residue printed (-s with a label no residue carries), '#' lines removed, in
# the chain order of the training files (OUTDIR/level1_seq.train and
# OUTDIR/level1_prof.train). A cascade runs as
#   respred -slist -s '~' -a examples/test.act.gz OUTDIR/nets_seq.lst | grep -v '^#' >L1
#   respred -slist -pc -a L1 OUTDIR/nets_seq_level2.lst
# (and -p examples/test.prof.gz -a L1 for the profile cascade). The lists
# name their weight files by absolute paths, so they work from any folder.
# Runs from any working folder; respred-train and respred are taken from
# RESPRED_TRAIN and RESPRED, else the build folder next to this one, else
# PATH. RESPRED_TRAIN_DATA names another folder holding train.act.gz,
# train.prof.gz and train_split.tsv, and RESPRED_TRAIN_OPTIONS adds options to
# every respred-train run (after the script's own, so they win): the tests
# train a tiny cascade so.
# Usage: train.sh OUTDIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "Usage: train.sh OUTDIR" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
tool() {  # tool VARIABLE BUILD_PATH NAME: the program to run
  local given=$1 built=$here/../build/$2
  if [ -n "$given" ]; then echo "$given"; elif [ -x "$built" ]; then echo "$built"; else echo "$3"; fi
}
train=$(tool "${RESPRED_TRAIN:-}" apps/respred-train/respred-train respred-train)
predict=$(tool "${RESPRED:-}" respred respred)
folds=4
tmp=$(mktemp -d "${TMPDIR:-/tmp}/train.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

data=${RESPRED_TRAIN_DATA:-$here}
split=$data/train_split.tsv
read -r -a extra <<<"${RESPRED_TRAIN_OPTIONS:-}"
common=(--validation-names "$split" --seed 1 -q)
level1=(--window 15 --hidden 40,45,50,55,60 -k 5)
fold=(--window 15 --hidden 50,55 -k 2)
level2=(--window 23 --hidden 30,35,40 -k 3)
awk '$3 == "valid" { print $1 }' "$split" >"$tmp/valid.names"

# pick NAMES FILE: the residue lines of FILE's chains named in NAMES.
pick() { gzip -dcf "$2" | awk 'NR == FNR { want[$1]; next } $3 in want' "$1" -; }

# level1 STEM OPTION FILE [TRAIN OPTIONS]: the level-1 ensemble, the fold
# networks, and the level-1 outputs of every training file chain.
level1() {
  local stem=$1 opt=$2 file=$3
  shift 3
  "$train" "$opt" "$file" "$@" "${common[@]}" "${level1[@]}" "${extra[@]}" -o "$out/$stem" --list "$out/nets_$stem.lst"
  for ((i = 1; i <= folds; i++)); do
    "$train" "$opt" "$file" "$@" "${common[@]}" "${fold[@]}" "${extra[@]}" --fold "$i/$folds" \
      --fold-chains "$tmp/${stem}_$i.names" -o "$tmp/${stem}_fold$i" --list "$tmp/${stem}_fold$i.lst"
    pick "$tmp/${stem}_$i.names" "$file" | "$predict" -slist -s '~' "$opt" - "$tmp/${stem}_fold$i.lst"
  done | grep -v '^#' >"$tmp/$stem.parts"
  pick "$tmp/valid.names" "$file" | "$predict" -slist -s '~' "$opt" - "$out/nets_$stem.lst" | grep -v '^#' \
    >>"$tmp/$stem.parts"
  # In the chain order of the training files, as pasting needs.
  gzip -dc "$data/train.prof.gz" |
    awk 'NR == FNR { rows[$3] = rows[$3] $0 "\n"; next } !($3 in done) { done[$3]; printf "%s", rows[$3] }' \
      "$tmp/$stem.parts" - >"$out/level1_$stem.train"
}

level1 seq -a "$data/train.act.gz"
level1 prof -p "$data/train.prof.gz" --lenpos 0
"$train" -a "$out/level1_seq.train" "${common[@]}" "${level2[@]}" "${extra[@]}" -o "$out/seq_level2" \
  --list "$out/nets_seq_level2.lst"
"$train" -p "$data/train.prof.gz" -a "$out/level1_prof.train" --lenpos 0 "${common[@]}" "${level2[@]}" "${extra[@]}" \
  -o "$out/prof_level2" --list "$out/nets_prof_level2.lst"
