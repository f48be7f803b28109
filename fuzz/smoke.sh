#!/usr/bin/env bash
# Runs every fuzz target for a short, bounded time on a copy of its seed
# corpus, so the repository's corpus is never written to. Any crash, leak,
# sanitizer report, timeout or broken invariant fails the run; the input that
# caused it is left in the temporary folder, whose name is printed.
#
#   fuzz/smoke.sh BUILD_DIR [SECONDS_PER_TARGET] [RUNS_PER_TARGET]
set -euo pipefail
BUILD=$1
SECONDS_EACH=${2:-5}
RUNS=${3:-200000}
FUZZ=$(cd "$(dirname "$0")" && pwd)
TMP=$(mktemp -d)
echo "fuzz smoke run in $TMP"
status=0
for t in weights older netlist actlist cmdline filename fasta pssm dssp predictions train; do
  [ -x "$BUILD/fuzz/fuzz_$t" ] || { echo "fuzz_$t: not built (respred-train needs Eigen)"; continue; }
  mkdir -p "$TMP/$t/corpus" "$TMP/$t/artifacts"
  cp "$FUZZ/corpus/$t/"* "$TMP/$t/corpus/"
  if "$BUILD/fuzz/fuzz_$t" "$TMP/$t/corpus" -dict="$FUZZ/$t.dict" -max_total_time="$SECONDS_EACH" \
       -runs="$RUNS" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
       -artifact_prefix="$TMP/$t/artifacts/" >"$TMP/$t/log" 2>&1; then
    echo "fuzz_$t: $(grep -E '^Done [0-9]+ runs' "$TMP/$t/log" | tail -1); $(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$TMP/$t/log" | tail -1)"
  else
    echo "fuzz_$t FAILED; last lines of $TMP/$t/log:"
    tail -n 40 "$TMP/$t/log"
    status=1
  fi
done
[ "$status" = 0 ] && rm -rf "$TMP"
exit "$status"
