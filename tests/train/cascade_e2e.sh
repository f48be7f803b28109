#!/usr/bin/env bash
# Two-level cascades end to end: examples/train.sh trains a tiny cascade
# (sixteen chains, two epochs, two-layer networks) and its level-1 outputs
# come in the training files' chain order, one line per residue; respred runs
# both cascades; the trainer's --fold keeps families whole and its folds
# cover every training chain once; a level-1 output out of the profile's
# order is refused; a network of several hidden layers, read back by
# respred, gives the trainer's own predictions.
# Usage: cascade_e2e.sh RESPRED_TRAIN RESPRED REPO_DIR
set -uo pipefail
train=$(realpath "$1") respred=$(realpath "$2") repo=$(realpath "$3")
tmp=$(mktemp -d)
[ -n "${KEEP:-}" ] && echo "kept: $tmp"
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
cd "$tmp" || exit 1

# Sixteen held-out chains as training data: pairs of chains share a family,
# the last four chains validate.
first16() { gzip -dc "$1" | awk '$3 != prev { n++; prev = $3 } n <= 16'; }
first16 "$repo/examples/test.act.gz" | gzip -c > train.act.gz
first16 "$repo/examples/test.prof.gz" | gzip -c > train.prof.gz
gzip -dc train.act.gz | awk '$3 != prev { n++; prev = $3; print $3, "fam" int((n + 1) / 2), (n > 12 ? "valid" : "train") }' \
  > train_split.tsv
gzip -dc train.act.gz > all.act
gzip -dc train.prof.gz > all.prof

# --- the trainer's folds: every training chain in one fold, a family whole.
for i in 1 2 3 4; do
  "$train" -a all.act --validation-names train_split.tsv --fold "$i/4" --fold-chains "fold$i.names" \
    --epochs 1 --hidden 3 -q -o "fold$i.syn" 2> err.txt || bad "--fold $i/4 failed: $(cat err.txt)"
done
diff <(cat fold?.names | sort) <(awk '$3 == "train" { print $1 }' train_split.tsv | sort) > /dev/null ||
  bad "the folds do not hold every training chain once: $(cat fold?.names | tr '\n' ' ')"
for i in 1 2 3 4; do
  awk 'NR == FNR { fam[$1] = $2; next } { print fam[$1] }' train_split.tsv "fold$i.names" | sort -u
done | sort | uniq -d | grep -q . && bad "a family is in two folds"
grep -c 'training residues' err.txt > /dev/null
"$train" -a all.act --validation-fraction 0.2 --fold 1/4 -o x.syn -q 2> err.txt
grep -q '^Error\. --fold needs --validation-names' err.txt || bad "--fold without families: $(cat err.txt)"

# --- examples/train.sh on the tiny data.
RESPRED_TRAIN="$train" RESPRED="$respred" RESPRED_TRAIN_DATA="$tmp" \
  RESPRED_TRAIN_OPTIONS="--epochs 2 --hidden 5:4 -k 2" bash "$repo/examples/train.sh" nets > out.txt 2> err.txt ||
  bad "train.sh failed: $(tail -5 err.txt)"
for stem in seq prof; do
  for lst in "nets/nets_$stem.lst" "nets/nets_${stem}_level2.lst"; do
    [ "$(grep -vc '^#' "$lst")" -eq 2 ] || bad "$lst does not name two networks"
  done
  l1=nets/level1_$stem.train
  grep -q '^#' "$l1" && bad "$l1 holds '#' lines"
  awk 'NF != 7' "$l1" | grep -q . && bad "$l1 has lines that are not 'label letter chain number H E C'"
  diff <(cut -d' ' -f1-4 "$l1") <(cut -d' ' -f1-4 all.prof) > /dev/null ||
    bad "$l1 is not the training residues in the profile file's order"
done
grep -q ' LAYER: 4$' "$(grep -v '^#' nets/nets_seq_level2.lst | head -1 | cut -d' ' -f1)" ||
  bad "--hidden 5:4 did not give two hidden layers"

# --- both cascades run in respred on other chains.
gzip -dc "$repo/examples/test.act.gz" | awk '$3 != prev { n++; prev = $3 } n > 16 && n <= 18' > new.act
gzip -dc "$repo/examples/test.prof.gz" | awk '$3 != prev { n++; prev = $3 } n > 16 && n <= 18' > new.prof
for stem in seq prof; do
  if [ $stem = seq ]; then in=(-a new.act); else in=(-p new.prof); fi
  "$respred" -slist -s '~' "${in[@]}" "nets/nets_$stem.lst" | grep -v '^#' > "l1_$stem" ||
    bad "$stem level 1 failed"
  if [ $stem = seq ]; then in=(-a "l1_$stem"); else in=(-p new.prof -a "l1_$stem"); fi
  "$respred" -slist -pc "${in[@]}" "nets/nets_${stem}_level2.lst" > "l2_$stem" 2> err.txt ||
    bad "$stem cascade failed: $(cat err.txt)"
  [ "$(grep -vc '^#' "l2_$stem")" -eq "$(wc -l < new.act)" ] || bad "$stem cascade: not one line per residue"
done

# --- the profile's order is the pasting order: a level-1 output of the same
# chains in another order is refused.
{ grep -v "$(head -1 all.act | cut -d' ' -f3)" nets/level1_prof.train
  grep "$(head -1 all.act | cut -d' ' -f3)" nets/level1_prof.train; } > shuffled.train
"$train" -p train.prof.gz -a shuffled.train --validation-names train_split.tsv --epochs 1 --hidden 3 -q \
  -o shuffled.syn 2> err.txt && bad "a level-1 output out of the profile's order was taken"
grep -q '^Error\.' err.txt || bad "no error for a level-1 output out of order: $(cat err.txt)"

# --- several hidden layers: the trainer's own predictions are respred's.
"$train" -p all.prof --validation-names train_split.tsv --hidden 6:5:4,7:3 -k 2 --epochs 3 -q -o deep \
  --list deep.lst --predictions deep.pred 2> err.txt || bad "training two deep networks failed: $(cat err.txt)"
grep -q ' LAYER: 5$' deep_1.syn && grep -q ' LAYER: 4$' deep_2.syn && ! grep -q ' LAYER: 5$' deep_2.syn ||
  bad "--hidden 6:5:4,7:3 did not give three and two hidden layers"
awk '$3 == "valid" { print $1 }' train_split.tsv > valid.names
awk 'NR == FNR { want[$1]; next } $3 in want' valid.names all.prof > valid.prof
"$respred" -slist -pc -p valid.prof deep.lst | grep -v '^#' > deep.respred
[ -s deep.pred ] && cmp -s deep.pred deep.respred || bad "deep networks: the trainer's predictions differ from respred's"

exit $fail
