# Shared by the workflow tests: sourced with RESPRED, PREP and SRC set (the
# two programs and the source tree). Exits with 77 (skipped under ctest)
# when a tool the test needs is not installed.

need() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIPPED: $tool is not installed"
      exit 77
    fi
  done
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The programs and the source tree by absolute names (the tests run elsewhere).
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s' "$PWD/$1" ;; esac; }
RESPRED=$(absolute "$RESPRED") PREP=$(absolute "$PREP") SRC=$(absolute "$SRC")

# A fresh work folder, removed at the end, with the examples reachable as
# ./examples (the example network list names its weight files from there).
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
ln -s "$SRC/examples" "$WORK/examples"
cd "$WORK" || exit 2

# The bytes of a respred output from its first network-loading line on.
from_loading() {
  local at
  at=$(grep -b -m1 '^# SYNAPS_ZEL_Read_FILE' "$1" | cut -d: -f1)
  [ -n "$at" ] || fail "$1 has no network-loading line"
  tail -c +"$((at + 1))" "$1"
}

# The workflow's settings for the programs under test.
programs_config() {
  printf 'respred: %s\nrespred_prep: %s\n' "$RESPRED" "$PREP"
}

workflow() {
  snakemake -s "$SRC/workflow/Snakefile" "$@"
}

# Stand-ins for sbatch and sacct first on PATH, for runs with the Slurm
# profile: sbatch records its arguments in jobs/ID.args and runs the job
# script here in the background, sacct reports the state the script ended in.
slurm_standins() {
  mkdir -p bin jobs
  export STANDIN_DIR=$WORK/jobs
  cat >bin/sbatch <<'STANDIN'
#!/usr/bin/env bash
# Stand-in for sbatch: records the options, runs the job script in the background.
script=${!#}
n=$(($(cat "$STANDIN_DIR/count" 2>/dev/null || echo 0) + 1))
echo "$n" >"$STANDIN_DIR/count"
id=$((1000 + n))
printf '%s\n' "${@:1:$#-1}" >"$STANDIN_DIR/$id.args"
(bash "$script" >"$STANDIN_DIR/$id.log" 2>&1; echo $? >"$STANDIN_DIR/$id.status.tmp"
 mv "$STANDIN_DIR/$id.status.tmp" "$STANDIN_DIR/$id.status") </dev/null &
echo "$id"
STANDIN
  cat >bin/sacct <<'STANDIN'
#!/usr/bin/env bash
# Stand-in for sacct -j ID ...: the state of a job the stand-in sbatch started.
while [ $# -gt 0 ]; do [ "$1" = -j ] && id=$2; shift; done
f=$STANDIN_DIR/$id.status
if [ ! -e "$f" ]; then echo RUNNING; elif [ "$(cat "$f")" = 0 ]; then echo COMPLETED; else echo FAILED; fi
STANDIN
  chmod +x bin/sbatch bin/sacct
  export PATH=$WORK/bin:$PATH
  export CI=true  # Snakemake then checks the jobs every second, not every ten
}

# The jobs the stand-in sbatch took, one line a rule: rule, jobs, threads,
# memory (MB), minutes.
submitted_jobs() {
  for f in jobs/*.args; do
    rule=$(sed -n 's/^--job-name=respred\.\([a-z_0-9]*\)\..*/\1/p' "$f")
    printf '%s %s %s %s\n' "$rule" "$(sed -n 's/^--cpus-per-task=//p' "$f")" "$(sed -n 's/^--mem=//p' "$f")" \
      "$(sed -n 's/^--time=//p' "$f")"
  done | sort | uniq -c | awk '{print $2, $1, $3, $4, $5}'
}
