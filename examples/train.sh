#!/usr/bin/env bash
# Trains the two example ensembles on examples/train.*.gz with the family
# split of train_split.tsv (391 training chains, 66 validation chains) and
# writes OUTDIR/seq_1.syn .. seq_5.syn + OUTDIR/nets_seq.lst (sequence only)
# and OUTDIR/prof_1.syn .. prof_5.syn + OUTDIR/nets_prof.lst (profile). The
# lists name their weight files by absolute paths, so
#   respred -slist -pc -a examples/test.act.gz OUTDIR/nets_seq.lst
# works from any folder. Runs from any working folder; respred-train is
# taken from RESPRED_TRAIN, else the build folder next to this one, else PATH.
# Usage: train.sh OUTDIR
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "Usage: train.sh OUTDIR" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
out=$1
mkdir -p "$out"
train=${RESPRED_TRAIN:-}
if [ -z "$train" ]; then
  if [ -x "$here/../build/apps/respred-train/respred-train" ]; then
    train=$here/../build/apps/respred-train/respred-train
  else
    train=respred-train
  fi
fi
common=(--validation-names "$here/train_split.tsv" --hidden 40,45,50,55,60 -k 5 --seed 1 --window 15)
"$train" -a "$here/train.act.gz" "${common[@]}" -o "$out/seq" --list "$out/nets_seq.lst"
"$train" -p "$here/train.prof.gz" --lenpos 0 "${common[@]}" -o "$out/prof" --list "$out/nets_prof.lst"
