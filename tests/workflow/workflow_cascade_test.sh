#!/usr/bin/env bash
# Cascades (the levels setting): the workflow, on the sample chains in 2
# shards, gives the output of the levels run by hand: each level but the last
# over the whole file with a skip label no residue carries and its "#" lines
# removed, the next level reading that as activity input (behind the profile
# for profile networks), the options on the last level only. Level 1's lines
# keep every residue and its label, those labelled "-" (respred's default
# skip label) and "~" too. The level-2 networks are the tiny fixtures of
# tests/data/workflow.
# Usage: workflow_cascade_test.sh RESPRED RESPRED_PREP SOURCE_DIR
set -u
RESPRED=$1 PREP=$2 SRC=$3
. "$(dirname "$0")/lib.sh"
need snakemake

echo "$SRC/tests/data/workflow/seq_level2.syn 1.0" >seq2.lst
echo "$SRC/tests/data/workflow/prof_level2.syn 1.0" >prof2.lst
# Labels respred skips by default ("-") and the first skip label the workflow
# tries ("~") on some residues.
for ext in act prof; do
  awk 'NR % 7 == 3 {$1 = "-"} NR % 11 == 5 {$1 = "~"} {print}' "examples/sample.$ext" >"labelled.$ext"
done

# name | input option | input | level-1 list | further levels | options
while IFS='|' read -r name opt input nets levels options; do
  { programs_config
    printf 'inputs: [%s]\nshards: 2\noutdir: %s\ninput_option: "%s"\nnetworks: %s\nlevels: [%s]\noptions: "%s"\n' \
      "$input" "$name" "$opt" "$nets" "$levels" "$options"; } >"$name.yaml"
  workflow --configfile "$name.yaml" --cores 2 >"$name.log" 2>&1 || { cat "$name.log"; fail "$name: the workflow failed"; }

  # The levels by hand over the whole input, with the workflow's list copies.
  reading="$opt $input" level=1 list=$WORK/$name/networks.lst
  for next in $(echo "$levels" | tr ',' ' ') end; do
    if [ "$next" = end ]; then
      # shellcheck disable=SC2086
      "$RESPRED" -slist $options $reading "$list" >"$name.whole" || fail "$name: the last level failed"
      break
    fi
    # shellcheck disable=SC2086
    "$RESPRED" -slist -s '@' $reading "$list" | grep -v '^#' >"$name.level$level" || fail "$name: level $level failed"
    case $opt in -a) reading="-a $name.level$level" ;; -p) reading="-p $input -a $name.level$level" ;; esac
    level=$((level + 1)) list=$WORK/$name/networks-level$level.lst
  done
  cmp <(from_loading "$name.whole") <(from_loading "$name/${input%.*}.out") \
    || fail "$name: the merged output differs from the levels run by hand"
  [ "$(cat "$name"/"${input%.*}"/level1/shard-*.txt | cut -d' ' -f1-4)" = "$(cut -d' ' -f1-4 "$input")" ] \
    || fail "$name: level 1 does not keep every residue and its label"
  [ "$(grep -vc '^#' "$name/${input%.*}.out")" -lt "$(wc -l <"$input")" ] \
    || fail "$name: the last level did not skip the residues labelled -"
done <<'CASES'
seq|-a|labelled.act|examples/nets_seq.lst|seq2.lst|-pc
prof|-p|labelled.prof|examples/nets_prof.lst|prof2.lst|-pc -sdev 1
three|-a|labelled.act|examples/nets_seq.lst|seq2.lst,seq2.lst|-pc
CASES
[ "$(ls three/labelled)" = "$(printf '%s\n' level1 level2 logs predictions shards)" ] \
  || fail "three levels: not two intermediate levels: $(ls three/labelled)"
echo "PASS"
