#!/usr/bin/env bash
# workflow/scripts/network_list.py: the network list every job reads, with
# absolute weight-file names resolved against the working folder or the
# list's own folder; what respred expands or skips is copied unchanged; names
# respred could not open are refused.
# Usage: network_list_test.sh RESPRED RESPRED_PREP SOURCE_DIR
set -u
RESPRED=$1 PREP=$2 SRC=$3
. "$(dirname "$0")/lib.sh"
need python3
SCRIPT=$SRC/workflow/scripts/network_list.py

mkdir -p run nets
touch run/a.syn nets/b.syn nets/c.syn
W=$WORK/run N=$WORK/nets

# name | base ("." or the list's folder) | list text | expected list text or "Error. ..." message
while IFS='|' read -r name base list want; do
  [ -z "$name" ] && continue
  list=$(printf '%b' "${list//@N/$N}")
  want=$(printf '%b' "${want//@W/$W}")
  want=${want//@N/$N}
  printf '%s' "$list" >nets/the.lst
  status=0
  (cd run && python3 "$SCRIPT" --base "$base" ../nets/the.lst out.lst) 2>err.txt || status=$?
  if [[ $want == Error.* ]]; then
    [ $status -eq 1 ] && grep -qF "$want" err.txt || fail "$name: status $status, message $(cat err.txt)"
    [ ! -e run/out.lst ] || fail "$name: a list was written"
  else
    [ $status -eq 0 ] || fail "$name: status $status: $(cat err.txt)"
    [ "$(cat run/out.lst)" = "$want" ] || fail "$name: got [$(cat run/out.lst)] want [$want]"
  fi
  rm -f run/out.lst
done <<'CASES'
relative_to_workdir|.|a.syn 0.5\n|@W/a.syn 0.5
relative_to_list|../nets|b.syn\nc.syn 2 extra words\n|@N/b.syn\n@N/c.syn 2 extra words
leading_blanks_and_dots|../nets|   ./b.syn\t0.25\n|@N/b.syn\t0.25
comments_empty_and_one_char_lines_copied|.|# head\n\na.syn\nx|# head\n\n@W/a.syn\nx
absolute_and_environment_names_kept|.|@N/b.syn 1\n$NETS/m.syn\n|@N/b.syn 1\n$NETS/m.syn
blank_line_left_for_respred_to_refuse|.|a.syn\n  \n|@W/a.syn\n  
missing_weight_file|.|a.syn\nnone.syn\n|Error. The weight file @W/none.syn named in ../nets/the.lst does not exist
unreadable_list_folder|/nonexistent|a.syn\n|Error. The weight file /nonexistent/a.syn named in ../nets/the.lst does not exist
CASES

# Names respred cannot read: a folder with a blank, a name over 255 characters.
mkdir -p "with blank" && touch "with blank/a.syn"
printf 'a.syn\n' >nets/the.lst
(cd "with blank" && python3 "$SCRIPT" ../nets/the.lst out.lst) 2>err.txt && fail "a name with a blank was accepted"
grep -qF "holds white space, which respred cannot read in a list" err.txt || fail "blank: $(cat err.txt)"
long=$(printf 'x%.0s' $(seq 260))
printf '%s.syn\n' "$long" >nets/the.lst
(cd run && python3 "$SCRIPT" ../nets/the.lst out.lst) 2>err.txt && fail "a long name was accepted"
grep -qF "is longer than 255 characters" err.txt || fail "long: $(cat err.txt)"
(cd run && python3 "$SCRIPT" ../nets/missing.lst out.lst) 2>err.txt && fail "a missing list was accepted"
grep -qF "Error. Cannot read the network list ../nets/missing.lst" err.txt || fail "missing list: $(cat err.txt)"

# The list written from the example list runs respred from another folder
# with the same output as the example list from the source tree.
python3 "$SCRIPT" examples/nets_seq.lst abs.lst || fail "the example list was refused"
mkdir elsewhere
(cd elsewhere && "$RESPRED" -slist -pc -a "$SRC/examples/sample.act" ../abs.lst) >far.out || fail "respred with the list failed"
(cd "$SRC" && "$RESPRED" -slist -pc -a examples/sample.act examples/nets_seq.lst) >near.out
cmp <(grep -v '^#' far.out) <(grep -v '^#' near.out) || fail "the predictions differ"
echo "PASS"
