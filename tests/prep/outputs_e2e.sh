#!/usr/bin/env bash
# respred-prep's outputs are written whole or not at all. For every
# subcommand and every kind of file it writes, a table of failures:
#   write    the disk fills midway (a write fails with ENOSPC)
#   close    the sync before the rename fails (ENOSPC)
#   rename   the rename into place fails (ENOSPC)
#   SIGTERM, SIGINT  the program is stopped while the temporary exists
# each gives an "Error." line naming the file (exit 1), or the signal's
# status (128 + its number), leaves no temporary and leaves an older file of
# the same name as it was. Then /dev/full as the output file and as standard
# output, and outputs that are also inputs (by name, another path, a hard
# link, standard input), refused before anything is written.
# The failures come from the test hook RESPRED_TEST_OUTPUT (src/io/outfile.h).
# Usage: outputs_e2e.sh RESPRED_PREP RESPRED TOP_DIR
set -uo pipefail
set -m  # background jobs of their own, which SIGINT reaches
prep=$(realpath "$1") respred=$(realpath "$2") top=$(realpath "$3")
ex=$top/examples data=$top/tests/data/prep
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# Fixtures: a prediction of the sample chains, and the predictions of two
# shards of them for merge.
cd "$tmp" || exit 1
(cd "$top" && "$respred" -slist -pc -a examples/sample.act examples/nets_seq.lst) > pred.out ||
  bad "no prediction for the fixtures"
"$prep" split -n 2 -o shards "$ex/sample.act" || bad "no shards for the fixtures"
for s in 1 2; do
  (cd "$top" && "$respred" -slist -pc -a "$tmp/shards/shard-00$s.act" examples/nets_seq.lst) > part$s.out
done
picture=$(awk '$1 !~ /^#/ && NF > 4 { print $3; exit }' pred.out).svg

# The table's rows: what | the command's arguments (OUT is the output file
# or folder) | the file to fail, relative to the run's folder.
rows=$(cat <<ROWS
fasta|fasta -o OUT $ex/sample.fasta|OUT
fasta with a profile|fasta -p blosum62 -o OUT $ex/sample.fasta|OUT
pssm|pssm -o OUT $data/1ard_D.pssm|OUT
dssp|dssp -o OUT $data/dssp/1tii_ac.dssp|OUT
eval|eval -o OUT $tmp/pred.out|OUT
horiz|horiz -o OUT $tmp/pred.out|OUT
report|report -o OUT $tmp/pred.out|OUT
merge|merge -o OUT $tmp/part1.out $tmp/part2.out|OUT
split: a shard|split -n 2 -o OUT $ex/sample.act|OUT/shard-001.act
plot: a picture|plot -o OUT $tmp/pred.out|OUT/$picture
ROWS
)

# No temporary left in the run's folder or the output folder.
temporaries() { find "$1" -name '.*.??????' | head -3; }

# Runs one row in a fresh folder: $1 the arguments, $2 the file to fail,
# $3 the failure; sets $status, $err and $dir.
run_row() {
  local args=${1//OUT/out} target=${2//OUT/out} how=$3
  dir=$(mktemp -d "$tmp/run.XXXX")
  mkdir -p "$dir/$(dirname "$target")"
  printf 'older\n' > "$dir/$target"
  case $how in
    write) (cd "$dir" && RESPRED_TEST_OUTPUT="write:100@$target" "$prep" $args) > /dev/null 2> "$dir.err" ;;
    close | rename) (cd "$dir" && RESPRED_TEST_OUTPUT="$how@$target" "$prep" $args) > /dev/null 2> "$dir.err" ;;
    SIGTERM | SIGINT)
      (cd "$dir" && RESPRED_TEST_OUTPUT="pause:0@$target" exec "$prep" $args) > /dev/null 2> "$dir.err" &
      local pid=$! i
      # The target's own temporary, not that of a file written before it.
      local own=".${target##*/}.??????"
      for i in $(seq 300); do
        [ -n "$(find "$dir" -name "$own" -size +0)" ] && break
        sleep 0.1
      done
      [ -n "$(find "$dir" -name "$own")" ] || echo "no temporary while the output is written" >> "$dir.err"
      kill -s "${how#SIG}" "$pid"
      wait "$pid" 2> /dev/null
      ;;
  esac
  status=$?
  err=$(cat "$dir.err")
  # shellcheck disable=SC2034
  old=$(cat "$dir/$target")
}

while IFS='|' read -r what args target; do
  [ -z "$what" ] && continue
  # The row works as it stands, and makes its file.
  d=$(mktemp -d "$tmp/ok.XXXX")
  # shellcheck disable=SC2086
  (cd "$d" && "$prep" ${args//OUT/out}) > /dev/null 2> "$d.err" || bad "$what: the run fails: $(cat "$d.err")"
  [ -s "$d/${target//OUT/out}" ] || bad "$what: no file ${target//OUT/out}"
  for how in write close rename SIGTERM SIGINT; do
    run_row "$args" "$target" "$how"
    case $how in
      SIGTERM) want_status=143 want_err="" ;;
      SIGINT) want_status=130 want_err="" ;;
      *) want_status=1 want_err="Error. Cannot write to ${target//OUT/out}: No space left on device" ;;
    esac
    [ "$status" -eq "$want_status" ] || bad "$what, $how: exit status $status, not $want_status ($err)"
    [ "$err" = "$want_err" ] || bad "$what, $how: standard error '$err', not '$want_err'"
    [ "$old" = older ] || bad "$what, $how: the older ${target//OUT/out} was changed"
    [ -z "$(temporaries "$dir")" ] || bad "$what, $how: a temporary is left: $(temporaries "$dir")"
  done
done <<< "$rows"

# /dev/full, as the output file (written in place: a device is never
# replaced) and as standard output.
while IFS='|' read -r what args target; do
  [ -z "$what" ] && continue
  [ "$target" = OUT ] || continue
  # shellcheck disable=SC2086
  err=$("$prep" ${args//OUT//dev/full} 2>&1 > /dev/null)
  status=$?
  [ $status -eq 1 ] && [ "$err" = "Error. Cannot write to /dev/full: No space left on device" ] ||
    bad "$what -o /dev/full: status $status, '$err'"
  [ -c /dev/full ] || { bad "$what: /dev/full is no longer a device"; break; }
  [ "$what" = report ] || [ "$what" = merge ] && continue  # they need -o
  # shellcheck disable=SC2086
  err=$("$prep" ${args//-o OUT/} 2>&1 > /dev/full)
  status=$?
  [ $status -eq 1 ] && [ "$err" = "Error. Cannot write to standard output: No space left on device" ] ||
    bad "$what > /dev/full: status $status, '$err'"
done <<< "$rows"

# An output that is also an input, refused before anything is read or written:
# what | the command line, run in a folder holding in.fa, in.pssm, in.dssp,
# in.out (a prediction), part1.out, part2.out and the hard link link.out
# of in.out | the message.
mkdir same && cd same || exit 1
cp "$ex/sample.fasta" in.fa && cp "$data/1ard_D.pssm" in.pssm && cp "$data/dssp/1tii_ac.dssp" in.dssp
cp ../pred.out in.out && cp ../part1.out ../part2.out . && ln in.out link.out
mkdir shards && cp "$ex/sample.act" shards/shard-001.act
snapshot() { md5sum in.fa in.pssm in.dssp in.out part1.out part2.out shards/*; }
before=$(snapshot)
while IFS='|' read -r what cmd message; do
  [ -z "$what" ] && continue
  err=$(bash -c "$cmd" prep 2>&1 > /dev/null)
  status=$?
  [ $status -eq 1 ] && [ "$err" = "$message" ] || bad "$what: status $status, '$err', not '$message'"
  [ "$(snapshot)" = "$before" ] || { bad "$what: an input was changed"; before=$(snapshot); }
  [ -z "$(temporaries .)" ] || bad "$what: a temporary is left"
done <<CASES
fasta -o its input|"$prep" fasta -o in.fa in.fa|Error. Output file in.fa is also an input
fasta, another path|"$prep" fasta -o ./in.fa in.fa|Error. Output file ./in.fa is also an input (as in.fa)
fasta from standard input|"$prep" fasta -o in.fa < in.fa|Error. Output file in.fa is also an input (as standard input)
fasta to standard output|"$prep" fasta in.fa >> in.fa|Error. Output file standard output is also an input (as in.fa)
pssm --fasta|"$prep" pssm -f in.fa -o ../same/in.fa in.pssm|Error. Output file ../same/in.fa is also an input (as in.fa)
pssm|"$prep" pssm -o in.pssm in.pssm|Error. Output file in.pssm is also an input
dssp|"$prep" dssp -o in.dssp in.dssp|Error. Output file in.dssp is also an input
eval, a hard link|"$prep" eval -o link.out in.out|Error. Output file link.out is also an input (as in.out)
horiz|"$prep" horiz -o in.out in.out|Error. Output file in.out is also an input
report|"$prep" report -o in.out in.out|Error. Output file in.out is also an input
merge -o a shard's output|"$prep" merge -o part1.out part1.out part2.out|Error. Output file part1.out is also an input
merge, the last one by a hard link|ln part2.out p2.out; "$prep" merge -o p2.out part1.out part2.out; s=\$?; rm p2.out; exit \$s|Error. Output file p2.out is also an input (as part2.out)
split of a shard into its folder|"$prep" split -n 2 -o shards shards/shard-001.act|Error. Output file shards/shard-001.act is also an input
CASES

exit $fail
