#!/usr/bin/env bash
# The state of a Slurm job for Snakemake: prints success, running or failed.
# The argument is what sbatch --parsable printed (JOBID or JOBID;CLUSTER).
id=${1%%;*}
state=$(sacct -j "$id" -X -n -P -o State 2>/dev/null | head -n 1)
if [ -z "$state" ]; then
  # Accounting may not know a job yet (or be absent): ask the controller.
  state=$(scontrol show job "$id" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1)
fi
case "${state%% *}" in
  COMPLETED) echo success ;;
  "" | PENDING | CONFIGURING | RUNNING | COMPLETING | REQUEUED | REQUEUE_FED | REQUEUE_HOLD | RESIZING | SUSPENDED | STAGE_OUT | SIGNALING)
    echo running ;;
  *) echo failed ;;
esac
