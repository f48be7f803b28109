#!/usr/bin/env bash
# The Slurm profile (workflow/profiles/slurm) with stand-ins for sbatch and
# sacct first on PATH: sbatch records its arguments and runs the job script
# here in the background, sacct reports the state the script ended in. The
# workflow completes with the whole run's output, and every job was
# submitted with the threads, memory and time its rule declares; a failing
# shard is reported failed and leaves no merged file.
# Usage: slurm_profile_test.sh RESPRED RESPRED_PREP SOURCE_DIR
set -u
RESPRED=$1 PREP=$2 SRC=$3
. "$(dirname "$0")/lib.sh"
need snakemake

slurm_standins

{ programs_config; printf 'inputs: [examples/test.act.gz]\nshards: 5\nthreads: 2\nmem_mb: 777\nruntime: 33\n'; } >good.yaml
workflow --profile "$SRC/workflow/profiles/slurm" --configfile good.yaml >run.log 2>&1 || { cat run.log; fail "the workflow failed"; }
"$RESPRED" -slist -pc -a examples/test.act.gz "$WORK/results/networks.lst" >whole.out || fail "the whole run failed"
cmp <(from_loading whole.out) <(from_loading results/test.out) || fail "merged output differs from the whole run"

# rule | jobs | threads | memory (MB) | minutes: predict as configured above,
# the other steps as the Snakefile declares them.
got=$(submitted_jobs)
want=$(printf '%s\n' "merge 1 1 500 60" "predict 5 2 777 33" "split 1 1 500 60")
[ "$got" = "$want" ] || fail "submitted jobs (rule count threads MB minutes):
$got
want:
$want"
grep -qx -- '--parsable' jobs/1001.args || fail "sbatch was called without --parsable"

# A failing shard: sacct says FAILED, the workflow fails, no merged file.
gzip -dc examples/test.act.gz | awk 'NR == 15000 {print $1, $2, $3, $4, "0.5"; next} {print}' >bad.act
{ programs_config; printf 'inputs: [bad.act]\nshards: 2\noutdir: badrun\n'; } >bad.yaml
if timeout 300 snakemake -s "$SRC/workflow/Snakefile" --profile "$SRC/workflow/profiles/slurm" --configfile bad.yaml \
  >bad.log 2>&1; then fail "the workflow with a bad shard succeeded"; fi
grep -q "Error in rule predict" bad.log || { cat bad.log; fail "no failed predict job reported"; }
[ ! -e badrun/bad.out ] || fail "a merged file was left after a failed shard"
[ "$(ls badrun/bad/predictions)" = "shard-001.out" ] \
  || fail "the other shard was not predicted: $(ls badrun/bad/predictions)"
echo "PASS"
