#!/usr/bin/env bash
# Whole-run benchmark: times the fast evaluation against the plain reference
# evaluation of the same build on generated workloads, checks that their
# outputs are byte-identical (also on every instruction-set path), and prints
# residue·networks per second, the ratios and the peak memory. Rates are
# taken over the process's CPU time (user + system), so that other work on a
# shared machine does not count; the wall time is printed beside them.
#
# Usage: bench/run_bench.sh [BUILD_DIR] [WORK_DIR] [SEQUENCES]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
WORK=${2:-/tmp/respred-bench}
SEQS=${3:-2000}
SUBSET=${SUBSET:-100}   # sequences that the slow plain evaluation runs on

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" -j2 >/dev/null
ROOT=$(pwd)
BIN=$ROOT/$BUILD/respred

mkdir -p "$WORK"
if [ ! -f "$WORK/.done-$SEQS" ]; then
  echo "# generating workloads in $WORK ($SEQS sequences)"
  rm -f "$WORK"/.done-*
  "$BUILD/bench/make_workload" "$WORK" "$SEQS"
  # The first $SUBSET sequences of each input, for the plain evaluation.
  for f in main.prof main.act; do
    awk -v n="$SUBSET" '$3 != last { last = $3; if (++seen > n) exit } { print }' "$WORK/$f" >"$WORK/sub.${f#main.}"
  done
  touch "$WORK/.done-$SEQS"
fi

NETS=10
# run NAME ENV... -- ARGS: one timed run; prints "cpu_seconds peak_kb residues wall_seconds"
# and keeps the output.
run() {
  local name=$1; shift
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  # The fast runs are short: the best of $REPEAT runs; the plain ones run once.
  local times=1 k
  case "$name" in *plain*) ;; *) times=${REPEAT:-3} ;; esac
  : >"$WORK/$name.times"
  for ((k = 0; k < times; k++)); do
    env "${envs[@]}" /usr/bin/time -f "%e %U %S %M" -o "$WORK/$name.time" "$BIN" "$@" >"$WORK/$name.out"
    cat "$WORK/$name.time" >>"$WORK/$name.times"
  done
  local lines
  lines=$(sed -n 's/^# Nlines \([0-9]*\) .*/\1/p' "$WORK/$name.out")
  sort -t' ' -k2,2g "$WORK/$name.times" | awk -v n="$lines" '{ s = $2 + $3; if (NR == 1 || s < best) { best = s; line = sprintf("%.2f %s %s %s", s, $4, n, $1) } }
    END { print line }' 
}

# Output without the run header's date, user, PWD and host lines.
body() { sed '2,5d' "$WORK/$1.out"; }

same() {
  if cmp -s <(body "$1") <(body "$2"); then echo "identical"; else echo "DIFFERENT"; fi
}

rate() {  # seconds residues -> residue·networks per second
  awk -v s="$1" -v n="$2" -v k="$NETS" 'BEGIN { printf "%.3g", n * k / s }'
}

report() {  # label cpu_seconds kb residues wall_seconds
  printf "  %-34s cpu %6.2f s (wall %6.2f s)  %9s res·net/s  peak %6.1f MiB\n" "$1" "$2" "${5:-0}" \
    "$(rate "$2" "$4")" "$(awk -v k="$3" 'BEGIN{print k/1024}')"
}

cd "$WORK"
echo "# machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"

for kind in prof sparse; do
  if [ $kind = prof ]; then in=(-p); ext=prof; else in=(-a); ext=act; fi
  echo "== $kind ensemble: 10 networks 337-60-3, input ${in[*]}"
  read -r ps pk pn psw < <(run ${kind}_plain RESPRED_EVAL=plain -- -slist "${in[@]}" sub.$ext $kind.lst)
  read -r fs fk fn fsw < <(run ${kind}_fastsub RESPRED_EVAL=fast -- -slist "${in[@]}" sub.$ext $kind.lst)
  report "plain, $SUBSET sequences" "$ps" "$pk" "$pn" "$psw"
  report "fast,  $SUBSET sequences" "$fs" "$fk" "$fn" "$fsw"
  echo "  output fast vs plain: $(same ${kind}_plain ${kind}_fastsub)"
  for isa in avx512 avx2 portable; do
    read -r is ik in_ isw < <(run ${kind}_$isa RESPRED_ISA=$isa -- -slist "${in[@]}" sub.$ext $kind.lst)
    report "fast ($isa), $SUBSET sequences" "$is" "$ik" "$in_" "$isw"
    echo "    vs plain: $(same ${kind}_plain ${kind}_$isa), ratio $(awk -v a="$ps" -v b="$is" 'BEGIN{printf "%.1f", a/b}')x"
  done
  read -r Fs Fk Fn Fsw < <(run ${kind}_full RESPRED_EVAL=fast -- -slist "${in[@]}" main.$ext $kind.lst)
  report "fast, all $SEQS sequences" "$Fs" "$Fk" "$Fn" "$Fsw"
  echo "  ratio fast/plain (rates): $(awk -v a="$(rate "$Fs" "$Fn")" -v b="$(rate "$ps" "$pn")" 'BEGIN{printf "%.1f", a/b}')x"
  # The AVX2 path over all sequences too: its start-up (reading and packing
  # the networks) weighs less than on the subset.
  read -r As Ak An Asw < <(run ${kind}_full_avx2 RESPRED_ISA=avx2 -- -slist "${in[@]}" main.$ext $kind.lst)
  report "fast (avx2), all $SEQS sequences" "$As" "$Ak" "$An" "$Asw"
  echo "  output vs AVX-512: $(same ${kind}_full ${kind}_full_avx2), ratio avx2/plain (rates): $(awk -v a="$(rate "$As" "$An")" -v b="$(rate "$ps" "$pn")" 'BEGIN{printf "%.1f", a/b}')x"
done

echo "== one sequence of 35,000 residues (profile ensemble)"
read -r ls lk ln lsw < <(run long_fast RESPRED_EVAL=fast -- -slist -p long.prof prof.lst)
read -r Ls Lk Ln Lsw < <(run long_plain RESPRED_EVAL=plain -- -slist -p long.prof prof.lst)
report "fast" "$ls" "$lk" "$ln" "$lsw"
report "plain" "$Ls" "$Lk" "$Ln" "$Lsw"
echo "  output fast vs plain: $(same long_fast long_plain)"

echo "== memory over the number of sequences (profile ensemble, 300-residue sequences)"
read -r as ak an asw < <(run mem10k RESPRED_EVAL=fast -- -slist -p mem10k.prof prof.lst)
read -r bs bk bn bsw < <(run mem100k RESPRED_EVAL=fast -- -slist -p mem100k.prof prof.lst)
report "10,000 residues" "$as" "$ak" "$an" "$asw"
report "100,000 residues" "$bs" "$bk" "$bn" "$bsw"

if [ -x "$ROOT/$BUILD/bench/fastnet_bench" ]; then
  echo "== kernel micro-benchmarks"
  "$ROOT/$BUILD/bench/fastnet_bench" --benchmark_min_time=0.5 2>&1 | tail -n +4
fi
