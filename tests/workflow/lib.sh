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
