#!/usr/bin/env bash
# A run's output does not depend on its number of threads. Every end-to-end
# case, every catalogue row and a few large inputs (one with an error in its
# fifth sequence of twenty) run with RESPRED_THREADS=1 and again with each
# setting below; standard output (less the run header's date, user, PWD and
# host lines), standard error and the exit status must be the same bytes.
# The sequence ensemble runs on every first-layer path (RESPRED_EVAL) and
# instruction set (RESPRED_ISA) with one thread and each setting, against
# its plain evaluation.
#
#   threads.sh RESPRED [SETTING...]
#
# A setting is a thread count, or COUNT:tiny for the test pipeline
# (RESPRED_TEST_PIPELINE=tiny: one sequence in flight, blocks of three
# residues, so every hand-off between the threads happens again and again).
# Default: 2 3 8 2:tiny. THREADS_LARGE=small makes the large inputs
# smaller (for slow builds, such as one with ThreadSanitizer).
set -u
RESPRED=$1
shift
SETTINGS=("$@")
[ ${#SETTINGS[@]} -gt 0 ] || SETTINGS=(2 3 8 2:tiny)
HERE=$(cd "$(dirname "$0")" && pwd)
TOP=$(cd "$HERE/../.." && pwd)
DATA=$TOP/tests/data
BAD=$DATA/bad
WORK=$(mktemp -d)
trap 'chmod -R u+rwx "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
export RESPRED DATA BAD TOP
export USER=tester
source "$HERE/catalogue_lib.sh"
unset RESPRED_THREADS RESPRED_TEST_PIPELINE

# Standard output less the run header's date, user, PWD and host lines
# (whatever name the program was run under).
drop_header() {
  awk '
    { line[NR] = $0 }
    END {
      date = "^# [A-Z][a-z][a-z] [A-Z][a-z][a-z] [ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9]+$"
      for (i = 1; i <= NR; i++) {
        if (line[i] ~ date && i < NR && line[i + 1] ~ /^# User: /) i += 3
        else print line[i]
      }
    }
  ' "$1"
}

# run_with SETTING DIR SNIPPET OUT: runs the snippet in DIR with the setting's
# environment; OUT.out, OUT.err and OUT.status take what it left.
run_with() {
  local threads=${1%:*} tiny= rc=0
  [ "$1" != "$threads" ] && tiny=${1#*:}
  (cd "$2" && RESPRED_THREADS=$threads RESPRED_TEST_PIPELINE=$tiny bash -c "$3") >"$4.raw" 2>"$4.err" </dev/null || rc=$?
  drop_header "$4.raw" >"$4.out"
  echo "$rc" >"$4.status"
}

failed=0
runs=0
# compare NAME BASE OTHER SETTING: the run OTHER against the one-thread run BASE.
compare() {
  local why=
  runs=$((runs + 1))
  cmp -s "$2.status" "$3.status" || why="exit status $(cat "$3.status"), with one thread $(cat "$2.status")"
  cmp -s "$2.out" "$3.out" || why="${why:+$why; }standard output differs"
  cmp -s "$2.err" "$3.err" || why="${why:+$why; }standard error differs"
  if [ -n "$why" ]; then
    failed=$((failed + 1))
    echo "FAIL $1 with RESPRED_THREADS=$4: $why"
    diff -u "$2.out" "$3.out" | head -n 20 | sed 's/^/    /'
    diff -u "$2.err" "$3.err" | head -n 10 | sed 's/^/    /'
  fi
}

# check NAME DIR SNIPPET [PREPARE]: the snippet run once per setting, each
# time after PREPARE (a snippet that makes its files afresh) when given.
check() {
  local name=$1 dir=$2 snippet=$3 prepare=${4:-:} s
  bash -c "$prepare" || { echo "FAIL $name: could not prepare"; failed=$((failed + 1)); return; }
  run_with 1 "$dir" "$snippet" "$WORK/$name.1"
  for s in "${SETTINGS[@]}"; do
    bash -c "$prepare"
    run_with "$s" "$dir" "$snippet" "$WORK/$name.$s"
    compare "$name" "$WORK/$name.1" "$WORK/$name.$s" "$s"
  done
}

# Every end-to-end case, in a fresh $WORK of the same name each time.
export WORK_CASE=$WORK/case
for dir in "$HERE"/cases/*/; do
  name=e2e.$(basename "$dir")
  check "$name" "$dir" 'WORK=$WORK_CASE; export WORK; bash ./cmd' \
    'rm -rf "$WORK_CASE" && mkdir -p "$WORK_CASE"'
done

# Every catalogue row, its setup run afresh before each run.
while IFS=$'\t' read -r name setup command status stream expected; do
  case $name in '' | '#'*) continue ;; esac
  export W=$WORK/cat/$name
  [ "$setup" = - ] && setup=:
  export SETUP=$setup
  prepare='rm -rf "$W" && mkdir -p "$W" && chmod 755 "$W" && cd "$BAD" && bash -c "$SETUP" >/dev/null 2>&1 </dev/null'
  if ! bash -c "$prepare"; then
    echo "SKIP catalogue.$name (its setup does not run here)"
    continue
  fi
  check "catalogue.$name" "$BAD" "$command" "$prepare"
done <"$HERE/catalogue.tsv"

# Large inputs: the example profiles (112 sequences, compressed), all of them
# as one sequence of 27,629 residues, and twenty sequences with an error in
# the fifth: a line whose value count differs (found while reading), or
# every line one value short (found while the networks are prepared).
L=$WORK/large
mkdir -p "$L"
longest=30000
[ "${THREADS_LARGE:-}" = small ] && longest=3000
zcat "$TOP/examples/test.prof.gz" | awk -v n=$longest 'NR > n { exit } { $3 = "long"; $4 = NR; print }' >"$L/long.prof"
zcat "$TOP/examples/test.prof.gz" | awk '
  $3 != name { name = $3; if (++seq > 20) exit }
  { print }
' >"$L/twenty.prof"
awk -v L="$L" '
  $3 != name { name = $3; ++seq; n = 0 }
  { ++n; bad = $0; short = $0; sub(/ [^ ]*$/, "", short) }
  seq == 5 && n == 40 { bad = bad " 0.5" }
  { print bad >(L "/read_error.prof"); print (seq == 5 ? short : $0) >(L "/prepare_error.prof") }
' "$L/twenty.prof"
export L
if [ "${THREADS_LARGE:-}" = small ]; then
  gzip -c "$L/twenty.prof" >"$L/examples.prof.gz"
else
  cp "$TOP/examples/test.prof.gz" "$L/examples.prof.gz"
fi
check large.examples "$TOP" 'respred -slist -sdev 1 -pc -p "$L/examples.prof.gz" examples/nets_prof.lst'
check large.examples_verbose "$TOP" 'respred -slist -v -p "$L/examples.prof.gz" examples/nets_prof.lst'
check large.one_sequence "$TOP" 'respred -slist -sdev 1 -pc -p "$L/long.prof" examples/nets_prof.lst'
check large.read_error "$TOP" 'respred -slist -sdev 1 -pc -p "$L/read_error.prof" examples/nets_prof.lst'
check large.prepare_error "$TOP" 'respred -slist -v -p "$L/prepare_error.prof" examples/nets_prof.lst'
check large.plain_evaluation "$TOP" 'RESPRED_EVAL=plain respred -slist -pc -p "$L/twenty.prof" examples/nets_prof.lst'

# The sequence ensemble (one-hot letters: mostly zeros, the inputs of size
# and composition shared by a sequence's residues) on every path of the
# first layer and every instruction set gives the plain evaluation's bytes.
zcat "$TOP/examples/test.act.gz" | awk -v n=$longest 'NR > n { exit } { print }' >"$L/test.act"
seq_run='respred -slist -pc -sdev 1 -a "$L/test.act" tests/data/ensembles-0.2/nets_seq.lst'
run_with 1 "$TOP" "RESPRED_EVAL=plain $seq_run" "$WORK/sequence.plain"
for isa in portable avx2 avx512; do
  for path in fast dense sparse; do
    for s in 1 "${SETTINGS[@]}"; do
      run_with "$s" "$TOP" "RESPRED_ISA=$isa RESPRED_EVAL=$path $seq_run" "$WORK/sequence.$isa.$path.$s"
      compare "sequence.$isa.$path" "$WORK/sequence.plain" "$WORK/sequence.$isa.$path.$s" "$s against the plain evaluation"
    done
  done
done

# The errors stop where the one-thread run stops: after sequence 4's lines
# and sequence 5's lines before the error.
for name in read_error prepare_error; do
  tail -n 1 "$WORK/large.$name.1.out" | grep -q '^Error\. ' || {
    echo "FAIL large.$name: the run does not end with its error"
    failed=$((failed + 1))
  }
  [ "$(cat "$WORK/large.$name.1.status")" = 1 ] || { echo "FAIL large.$name: exit status not 1"; failed=$((failed + 1)); }
done

echo "threads: $runs runs compared with the one-thread run (settings ${SETTINGS[*]}), $failed failed"
[ "$runs" -gt 0 ] && [ "$failed" = 0 ]
