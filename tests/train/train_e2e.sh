#!/usr/bin/env bash
# respred-train end to end: the round trip (the trainer's own prediction of
# its validation set equals respred's output on the written files, for one
# network and for a list), reproducibility from the seed whatever the thread
# count, and bad inputs.
# Usage: train_e2e.sh RESPRED_TRAIN RESPRED EXAMPLES_DIR
set -uo pipefail
train=$(realpath "$1") respred=$(realpath "$2") ex=$(realpath "$3")
man=$(dirname "$(realpath "$0")")/../../man/respred-train.1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# Fixtures: the five sample chains; the first three train, the last two validate.
awk '$3 != prev { n++; prev = $3 } n <= 3' "$ex/sample.act" > "$tmp/train.act"
awk '$3 != prev { n++; prev = $3 } n > 3' "$ex/sample.act" > "$tmp/valid.act"
awk '$3 != prev { n++; prev = $3 } n <= 3' "$ex/sample.prof" > "$tmp/train.prof"
awk '$3 != prev { n++; prev = $3 } n > 3' "$ex/sample.prof" > "$tmp/valid.prof"
gzip -c "$tmp/train.prof" > "$tmp/train.prof.gz"
quick=(--epochs 3 --hidden 7 -q)

# --- round trip: one sequence network, its validation set as a file.
cd "$tmp" || exit 1
"$train" -a train.act --validation valid.act "${quick[@]}" -o seq.syn --predictions seq.pred > out.txt 2> err.txt
[ $? -eq 0 ] || bad "sequence training failed: $(cat err.txt)"
[ -s out.txt ] && bad "the trainer wrote on standard output: $(head -3 out.txt)"
grep -q '^# Read' err.txt && bad "the reader's lines reached standard error"
"$respred" -pc -a valid.act seq.syn | grep -v '^#' > seq.respred
[ -s seq.pred ] && cmp -s seq.pred seq.respred || bad "sequence round trip: predictions differ from respred's"
grep -q '^# respred-train: ' seq.syn || bad "no training comment in the weight file"

# --- round trip: a profile ensemble (gzip input, validation chains by name),
# its list read by respred from another folder.
printf '# chain family set\n' > names.tsv
awk '$3 != prev { n++; prev = $3; print $3, $3, (n > 3 ? "valid" : "train") }' "$ex/sample.prof" >> names.tsv
cat train.prof valid.prof | gzip -c > all.prof.gz
mkdir -p nets elsewhere
"$train" -p all.prof.gz --validation-names names.tsv --lenpos 0 "${quick[@]}" -k 3 -j 2 -o nets/prof \
  --list nets/prof.lst --predictions prof.pred 2> err.txt || bad "profile ensemble failed: $(cat err.txt)"
[ "$(grep -vc '^#' nets/prof.lst)" -eq 3 ] || bad "the list does not name three networks"
(cd elsewhere && "$respred" -slist -pc -p ../valid.prof ../nets/prof.lst) | grep -v '^#' > prof.respred
[ -s prof.pred ] && cmp -s prof.pred prof.respred || bad "profile ensemble round trip: predictions differ from respred's"

# --- reproducibility: the same data, options and seed, one thread or two.
for j in 1 2; do
  "$train" -a train.act --validation-fraction 0.4 "${quick[@]}" --seed 7 -k 2 -j $j -o rep$j 2> /dev/null ||
    bad "reproducibility run -j $j failed"
done
for k in 1 2; do
  cmp -s <(grep -v '^# respred-train: ' rep1_$k.syn) <(grep -v '^# respred-train: ' rep2_$k.syn) ||
    bad "network $k differs between -j 1 and -j 2"
done
"$train" -a train.act --validation-fraction 0.4 "${quick[@]}" --seed 8 -o other.syn 2> /dev/null
cmp -s <(sed 1d rep1_1.syn) <(sed 1d other.syn) && bad "another seed gave the same weights"

# --- chain weights: all 1 change nothing, another weight changes the network.
awk '$3 != prev { prev = $3; print $3, 1 }' train.act > ones.txt
awk '$3 != prev { n++; prev = $3; print $3, (n == 1 ? 3 : n == 2 ? 0.5 : 1) }' train.act > three.txt
awk '$3 != prev { prev = $3; print $3, 0 }' train.act > zeros.txt
printf 'chain x\n' > badweight.txt
"$train" -a train.act --validation-fraction 0.4 "${quick[@]}" --seed 7 --chain-weights ones.txt -o ones.syn 2> /dev/null
"$train" -a train.act --validation-fraction 0.4 "${quick[@]}" --seed 7 --chain-weights three.txt -o three.syn 2> /dev/null
cmp -s <(sed 1d rep1_1.syn) <(sed 1d ones.syn) || bad "chain weights of 1 changed the network"
cmp -s <(sed 1d rep1_1.syn) <(sed 1d three.syn) && bad "chain weights of 3 and 0.5 left the network unchanged"

# --- bad inputs: each gives one "Error." message on standard error,
# nothing on standard output, and exit status 1.
sed 's/^[HEC] /H /' train.act > oneclass.act
{ cat train.prof; awk '$3 != prev { n++; prev = $3 } n == 4' "$ex/sample.prof" | cut -d' ' -f1-23; } > misfit.prof
while IFS='|' read -r what args message; do
  [ -z "$what" ] && continue
  # shellcheck disable=SC2086
  "$train" $args -o bad.syn -q > out.txt 2> err.txt
  status=$?
  [ $status -eq 1 ] || bad "$what: exit status $status"
  [ -s out.txt ] && bad "$what: output on standard output"
  grep -q "^Error\. .*$message" err.txt || bad "$what: message '$(cat err.txt)' lacks '$message'"
done <<'CASES'
no labelled residue|-a train.act --validation valid.act --classes XYZ|No training residue is labelled with a class of XYZ
a label set with one class|-a oneclass.act --validation valid.act|carry one class only (H)
one class asked for|-a train.act --classes H|at least two classes
an even window|-a train.act --window 14|window must be odd and at least 1, not 14
inputs that do not fit|-p misfit.prof --validation-fraction 0.3|inputs do not fit one network
a profile network without a profile|-a train.act --iprof 3|IPROF 3 needs a profile file
an unreadable file|-a no-such-file.act|Cannot open no-such-file.act: No such file or directory$
a folder as a file|-a . --validation-fraction 0.3|Cannot open .: Is a directory$
a missing chain weight file|-a train.act --chain-weights no-weights.txt|Cannot open no-weights.txt: No such file or directory$
a missing names file|-a train.act --validation-names no-names.txt|Cannot open no-names.txt: No such file or directory$
no input|--window 15|Give a residue file
a bad number|-a train.act --epochs many|--epochs needs a whole number
every chain weight 0|-a train.act --validation valid.act --chain-weights zeros.txt|Every training residue has the weight 0
a chain weight that is no number|-a train.act --chain-weights badweight.txt|badweight.txt line 1: 'CHAIN WEIGHT'
validation fraction out of range|-a train.act --validation-fraction 1.5|validation-fraction needs a share
CASES
# --- the per-epoch lines: plain lines without a terminal; on a terminal (the
# pseudo-terminal of script(1)) one line drawn in place and cleared before
# the summary, none with RESPRED_PROGRESS=0.
epochs=(-a train.act --validation valid.act --epochs 3 --hidden 5 -o tty.syn)
"$train" "${epochs[@]}" 2> plain.err || bad "training for the epoch lines failed: $(cat plain.err)"
[ "$(grep -c '^net 1 epoch [123]: ' plain.err)" -eq 3 ] || bad "no plain epoch lines without a terminal: $(cat plain.err)"
grep -q $'\r' plain.err && bad "a carriage return without a terminal"
# (Only where script(1) can open a pseudo-terminal.)
if command -v script > /dev/null && script -qec true /dev/null < /dev/null > /dev/null 2>&1; then
  script -qec "'$train' ${epochs[*]} 2>&1 >/dev/null" /dev/null > tty.out < /dev/null
  grep -q $'\rnet 1 epoch 3: training error [0-9.]*, validation accuracy [0-9.]*, [0-9.]* s\e\[K' tty.out ||
    bad "no epoch line drawn on a terminal: $(cat -v tty.out | head -c 300)"
  grep -q $'^net 1 epoch' tty.out && bad "epoch lines printed as plain lines on a terminal: $(cat -v tty.out | head -c 300)"
  grep -q $'\r\e\[K# tty.syn: seed' tty.out || bad "the line is not cleared before the summary: $(cat -v tty.out | tail -c 300)"
  script -qec "RESPRED_PROGRESS=0 '$train' ${epochs[*]} 2>&1 >/dev/null" /dev/null > off.out < /dev/null
  grep -q '^net 1 epoch 3: ' off.out && ! grep -q $'\e\[K' off.out || bad "RESPRED_PROGRESS=0 still draws: $(cat -v off.out | head -c 300)"
fi

# --- missing output folders are made.
"$train" -a train.act --validation valid.act "${quick[@]}" -o made/deep/x.syn --list made/list/x.lst 2> err.txt ||
  bad "training into new folders failed: $(cat err.txt)"
[ -s made/deep/x.syn ] && [ -s made/list/x.lst ] || bad "the output folders were not made"

# --- the help and the manual page name the same long options.
diff <("$train" -h | grep -o -- '--[a-z][a-z-]*' | sort -u) \
  <(sed 's/\\-/-/g' "$man" | grep -o -- '--[a-z][a-z-]*' | sort -u) > /dev/null ||
  bad "respred-train -h and its manual page list different options"

exit $fail
