#!/usr/bin/env bash
# Runs every benchmark program once on a tiny workload, so that none of them
# rots between the runs of run_bench.sh: CI builds bench/ and calls this.
#
# Usage: bench/smoke.sh BUILD_DIR   (configured with -DBENCH=ON)
set -euo pipefail
BUILD=$(cd "${1:?usage: bench/smoke.sh BUILD_DIR}" && pwd)
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT

PROTEOME_RESIDUES=2000 "$BUILD/bench/make_workload" "$W" 3 >/dev/null
# The workload's lists name their weight files relative to its folder.
(cd "$W" && "$BUILD/respred" -slist -pc -p main.prof prof.lst | tail -n 1)
(cd "$W" && "$BUILD/bench/stage_bench" main.prof prof.lst /dev/null -sdev -pc | tail -n 1)
# The sequence path: letters one-hot encoded, from the generated proteome.
"$BUILD/apps/respred-prep/respred-prep" fasta "$W/proteome.fasta" >"$W/proteome.act"
(cd "$W" && "$BUILD/bench/stage_bench" proteome.act sparse.lst /dev/null -pc -a | tail -n 1)
"$BUILD/bench/read_networks_bench" 1 | tail -n 1
"$BUILD/bench/logistic_exhaustive" 2 65536 | tail -n 2
"$BUILD/bench/fastnet_bench" --benchmark_min_time=0.001 --benchmark_filter='kernel|logistic' 2>&1 | tail -n 3
echo "bench smoke run: every benchmark program ran"
