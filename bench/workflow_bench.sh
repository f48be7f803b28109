#!/usr/bin/env bash
# The workflow's overhead: a generated input of RESIDUES residues (default
# 20 million, random sequences of 100 to 600 residues, activity lines)
# predicted with the example sequence ensemble (examples/nets_seq.lst)
#   - by one whole respred run with RESPRED_THREADS=THREADS,
#   - by the workflow with --cores THREADS (one thread a job, SHARDS shards),
#   - and, for the overhead alone, by the workflow with --cores 1 against
#     the whole run (respred runs one thread today whatever RESPRED_THREADS).
# Prints the wall times and the CPU times (user + system of every process,
# snakemake's own included) beside the whole run's, the times of the
# workflow's own steps on the whole input (respred-prep split and merge), and
# checks that each merged output equals the whole run's from the first
# network-loading line on. The load average at the start and at the end is
# printed too: on a shared machine the figures mean little without it.
#
# Usage: bash bench/workflow_bench.sh [BUILD_DIR] [WORK_DIR]     (defaults: build /tmp/respred-workflow-bench)
# Environment: RESIDUES (20000000), THREADS (number of cores), SHARDS (4 x THREADS),
# SNAKEMAKE_FLAGS (--scheduler greedy: the default scheduler solves a linear
# program with an external solver each time more jobs are ready than cores).
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$SRC/build}" && pwd)
WORK=${2:-/tmp/respred-workflow-bench}
RESIDUES=${RESIDUES:-20000000}
THREADS=${THREADS:-$(nproc)}
SHARDS=${SHARDS:-$((4 * THREADS))}
SNAKEMAKE_FLAGS=${SNAKEMAKE_FLAGS:---scheduler greedy}
command -v snakemake >/dev/null || { echo "snakemake is not installed (apt-get install snakemake)" >&2; exit 1; }

mkdir -p "$WORK"
cd "$WORK"
ln -sfn "$SRC/examples" examples

# The input, made once per size: deterministic random sequences.
input=bench-$RESIDUES.act
if [ ! -s "$input" ]; then
  echo "writing $input ($RESIDUES residues)"
  awk -v total="$RESIDUES" 'BEGIN {
    srand(17); split("A C D E F G H I K L M N P Q R S T V W Y", aa, " ")
    n = 0; k = 0
    while (n < total) {
      len = 100 + int(rand() * 501); if (len > total - n) len = total - n
      name = sprintf("bench%07d", ++k)
      for (i = 1; i <= len; i++) printf "C %s %s %d\n", aa[1 + int(rand() * 20)], name, i
      n += len
    }
  }' >"$input.part"
  mv "$input.part" "$input"
fi

# Runs a command; prints its wall time and its processes' CPU time (user + system), in seconds.
# The data written before is put on disk first, so that no step pays for the
# write-back of another's files.
seconds() {
  local TIMEFORMAT='%R %U %S' t
  sync
  t=$({ time "$@" >/dev/null; } 2>&1) || { echo "$* failed" >&2; exit 1; }
  awk '{print $1, $2 + $3}' <<<"$t"
}
from_loading() {
  local at
  at=$(grep -b -m1 '^# SYNAPS_ZEL_Read_FILE' "$1" | cut -d: -f1)
  tail -c +"$((at + 1))" "$1"
}

run_workflow() {  # outdir cores
  rm -rf "$1" .snakemake
  printf 'inputs: [%s]\nshards: %s\nthreads: 1\noutdir: %s\nrespred: %s\nrespred_prep: %s\n' \
    "$input" "$SHARDS" "$1" "$BUILD/respred" "$BUILD/apps/respred-prep/respred-prep" >"$1.yaml"
  # shellcheck disable=SC2086
  snakemake -s "$SRC/workflow/Snakefile" --configfile "$1.yaml" --cores "$2" --quiet $SNAKEMAKE_FLAGS >"$1.log" 2>&1
}

# The list every run reads (the workflow writes the same one).
python3 "$SRC/workflow/scripts/network_list.py" examples/nets_seq.lst networks.lst
whole() { RESPRED_THREADS=$THREADS "$BUILD/respred" -slist -pc -a "$input" "$WORK/networks.lst" >whole.out; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
read -r t_whole c_whole < <(seconds whole)
read -r t_flow c_flow < <(seconds run_workflow flow "$THREADS")
read -r t_flow1 c_flow1 < <(seconds run_workflow flow1 1)
# The workflow's own steps alone, on the same input and outputs.
prep=$BUILD/apps/respred-prep/respred-prep
split_only() { rm -rf split-only && "$prep" split -n "$SHARDS" -o split-only "$input"; }
merge_only() { rm -f merge-only.out && "$prep" merge -o merge-only.out flow/"${input%.act}"/predictions/shard-*.out; }
read -r t_split c_split < <(seconds split_only)
read -r t_merge c_merge < <(seconds merge_only)
rm -rf split-only merge-only.out
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

name=${input%.act}
for out in flow flow1; do
  # The workflow's list has its own name: compare past the list's summary line.
  cmp <(from_loading whole.out | sed '/^# Read [0-9]* Zel synaps files from /d') \
      <(from_loading "$out/$name.out" | sed '/^# Read [0-9]* Zel synaps files from /d') \
    || { echo "the merged output of $out differs from the whole run" >&2; exit 1; }
done

pct() { awk -v a="$1" -v b="$2" 'BEGIN {print 100 * (a - b) / b}'; }
printf 'input: %s residues in %s sequences; %s threads; %s shards\n' "$RESIDUES" \
  "$(awk '$4 == 1' "$input" | wc -l)" "$THREADS" "$SHARDS"
printf '%-42s %8s %8s %8s %8s\n' "" "wall s" "vs whole" "CPU s" "vs whole"
row() { printf '%-42s %8.1f %+7.1f%% %8.1f %+7.1f%%\n' "$1" "$2" "$(pct "$2" "$t_whole")" "$3" "$(pct "$3" "$c_whole")"; }
row "one whole respred run (RESPRED_THREADS=$THREADS)" "$t_whole" "$c_whole"
row "workflow, --cores $THREADS" "$t_flow" "$c_flow"
row "workflow, --cores 1" "$t_flow1" "$c_flow1"
printf '%-42s %8.2f %8s %8.2f\n' "respred-prep split -n $SHARDS (alone)" "$t_split" "" "$c_split"
printf '%-42s %8.2f %8s %8.2f\n' "respred-prep merge (alone)" "$t_merge" "" "$c_merge"
printf 'load average (1, 5, 15 min): %s at the start, %s at the end\n' "$load_before" "$load_after"
echo "every merged output equals the whole run's"
