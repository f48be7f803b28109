#!/usr/bin/env bash
# respred-train's files are written whole or not at all, and a signal stops
# it cleanly. For every kind of file it writes, a table of failures:
#   write    the disk fills midway (a write fails with ENOSPC)
#   close    the sync before the rename fails (ENOSPC)
#   rename   the rename into place fails (ENOSPC)
#   SIGTERM  the program is stopped while the temporary exists
# each ends with one "Error." line (exit 1, or 143 for the signal), leaves no
# temporary and leaves an older file of the same name as it was. Then SIGINT
# and SIGTERM during the training (after the first epoch line): exit status
# 130 and 143, the line saying where each network stopped, no weight file.
# Then /dev/full, and outputs that are also inputs.
# The failures come from the test hook RESPRED_TEST_OUTPUT (src/io/outfile.h).
# Usage: train_outputs.sh RESPRED_TRAIN EXAMPLES_DIR
set -uo pipefail
set -m  # background jobs of their own, which SIGINT reaches
train=$(realpath "$1") ex=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
cd "$tmp" || exit 1
awk '$3 != prev { n++; prev = $3 } n <= 3' "$ex/sample.act" > train.act
awk '$3 != prev { n++; prev = $3 } n > 3' "$ex/sample.act" > valid.act
base=(-a "$tmp/train.act" --validation "$tmp/valid.act" --epochs 2 --hidden 5 -q)

temporaries() { find "$1" -name '.*.??????' | head -3; }

# what | the output options | the file to fail | the message of a SIGTERM
# while it is written.
while IFS='|' read -r what outs target stopped; do
  [ -z "$what" ] && continue
  for how in write close rename SIGTERM; do
    dir=$(mktemp -d "$tmp/run.XXXX")
    printf 'older\n' > "$dir/$target"
    case $how in
      write) hook="write:10@$target" ;;
      close | rename) hook="$how@$target" ;;
      SIGTERM) hook="pause:0@$target" ;;
    esac
    # shellcheck disable=SC2086
    (cd "$dir" && RESPRED_TEST_OUTPUT=$hook exec "$train" "${base[@]}" $outs) > "$dir.out" 2> "$dir.err" &
    pid=$!
    if [ $how = SIGTERM ]; then
      # The target's own temporary: an earlier file's (the weight file
      # before --predictions) is renamed away while this one is not begun.
      for i in $(seq 300); do
        [ -n "$(find "$dir" -name ".$target.??????" -size +0)" ] && break
        sleep 0.1
      done
      [ -n "$(find "$dir" -name ".$target.??????")" ] || bad "$what: no temporary while it is written"
      kill -TERM $pid
      want_status=143 want_err="Error. Stopped by $stopped"
    else
      want_status=1 want_err="Error. Cannot write to $target: No space left on device"
    fi
    wait $pid 2> /dev/null
    status=$?
    [ $status -eq $want_status ] || bad "$what, $how: exit status $status, not $want_status"
    [ "$(grep -v '^#' "$dir.err")" = "$want_err" ] || bad "$what, $how: '$(cat "$dir.err")', not '$want_err'"
    [ -s "$dir.out" ] && bad "$what, $how: output on standard output"
    [ "$(cat "$dir/$target")" = older ] || bad "$what, $how: the older $target was changed"
    [ -z "$(temporaries "$dir")" ] || bad "$what, $how: a temporary is left: $(temporaries "$dir")"
  done
done <<'ROWS'
the weight file|-o w.syn|w.syn|SIGTERM before w.syn was complete (not written)
a weight file of an ensemble|-k 2 -j 1 -o ens|ens_2.syn|SIGTERM before ens_2.syn was complete (not written)
the list|-k 2 -j 1 -o ens --list ens.lst|ens.lst|SIGTERM before ens.lst was complete (not written)
--predictions|-o w.syn --predictions p.txt|p.txt|SIGTERM before p.txt was complete (not written)
--log|-o w.syn --log l.txt|l.txt|a signal while reading the data; no file written
ROWS

# A signal during the training (once both networks have finished an epoch):
# both threads stop at their next batch and
# the run ends saying where; no weight file is written, an older one stays.
for sig in INT TERM; do
  dir=$(mktemp -d "$tmp/stop.XXXX")
  printf 'older\n' > "$dir/w_1.syn"
  (cd "$dir" && exec "$train" -a "$tmp/train.act" --validation "$tmp/valid.act" --epochs 100000 --patience 100000 \
    --hidden 5 -k 2 -j 2 -o w --list w.lst) > /dev/null 2> "$dir.err" &
  pid=$!
  for i in $(seq 300); do
    grep -q '^net 1 epoch 1: ' "$dir.err" && grep -q '^net 2 epoch 1: ' "$dir.err" && break
    sleep 0.1
  done
  kill -s $sig $pid
  wait $pid 2> /dev/null
  status=$?
  want=$([ $sig = INT ] && echo 130 || echo 143)
  [ $status -eq "$want" ] || bad "SIG$sig while training: exit status $status, not $want"
  last=$(tail -n 1 "$dir.err")
  [[ $last =~ ^Error\.\ Stopped\ by\ SIG$sig\ in\ network\ 1\ at\ epoch\ [0-9]+,\ network\ 2\ at\ epoch\ [0-9]+\ \(0\ of\ 2\ networks\ trained\)\;\ no\ weight\ file\ written$ ]] ||
    bad "SIG$sig while training: the last line is '$last'"
  [ "$(grep -c '^Error' "$dir.err")" -eq 1 ] || bad "SIG$sig while training: not one Error line: $(cat "$dir.err")"
  [ "$(cat "$dir/w_1.syn")" = older ] || bad "SIG$sig while training: the older w_1.syn was changed"
  [ "$(ls -A "$dir")" = w_1.syn ] || bad "SIG$sig while training: files left: $(ls -A "$dir")"
done

# /dev/full as --predictions and --log: written in place, the error named.
for opt in --predictions --log; do
  err=$("$train" "${base[@]}" -o "$tmp/full.syn" $opt /dev/full 2>&1 > /dev/null | grep -v '^#')
  status=$?
  [ "$err" = "Error. Cannot write to /dev/full: No space left on device" ] || bad "$opt /dev/full: '$err'"
  [ -c /dev/full ] || bad "$opt /dev/full: /dev/full is no longer a device"
done

# An output that is also an input is refused before anything is read.
ln train.act link.act
cp valid.act names.txt
cp train.act ens_2.syn
sum=$(md5sum train.act valid.act names.txt ens_2.syn)
while IFS='|' read -r what args message; do
  [ -z "$what" ] && continue
  # shellcheck disable=SC2086
  err=$("$train" $args 2>&1 > /dev/null)
  status=$?
  [ $status -eq 1 ] && [ "$err" = "$message" ] || bad "$what: status $status, '$err', not '$message'"
  [ "$(md5sum train.act valid.act names.txt ens_2.syn)" = "$sum" ] || bad "$what: an input was changed"
  [ -z "$(temporaries .)" ] || bad "$what: a temporary is left"
done <<'CASES'
-o the input|-a train.act -o train.act|Error. Output file train.act is also an input
-o a hard link of the input|-a train.act -o link.act|Error. Output file link.act is also an input (as train.act)
an ensemble's second weight file|-a ens_2.syn -k 2 -o ens|Error. Output file ens_2.syn is also an input
--list the validation file|-a train.act --validation valid.act -o x.syn --list ./valid.act|Error. Output file ./valid.act is also an input (as valid.act)
--predictions the names|-a train.act --validation-names names.txt -o x.syn --predictions names.txt|Error. Output file names.txt is also an input
--log the input|-a train.act -o x.syn --log train.act|Error. Output file train.act is also an input
CASES

exit $fail
