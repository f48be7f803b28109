#!/usr/bin/env bash
# Whole-run benchmark: times the fast evaluation against the plain reference
# evaluation of the same build on generated workloads, checks that their
# outputs are byte-identical (also on every instruction-set path), and prints
# residue·networks per second, the ratios and the peak memory. Rates are
# taken over the process's CPU time (user + system), so that other work on a
# shared machine does not count; the wall time is printed beside them.
#
# The large case (ten networks 354-60-3, -sdev 1 -pc, 500 sequences of 300
# residues) is also run with two threads against one (wall time, best of
# five; RESPRED_THREADS, which a build without threads ignores), beside the
# machine's two-core ceiling (two independent one-thread runs started
# together), with the per-residue breakdown of a run (stage_bench), the
# kernel's fraction of the multiply + add peak and the AVX2 path; then a
# 10-million-residue input goes through the same networks (HUGE=0 skips it;
# HUGE_RESIDUES sets its size).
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
  for f in main.prof main.act large.prof; do
    out=sub.${f#main.}
    [ "$f" = large.prof ] && out=sub_large.prof
    awk -v n="$SUBSET" '$3 != last { last = $3; if (++seen > n) exit } { print }' "$WORK/$f" >"$WORK/$out"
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

# ---------------------------------------------------------------------------
# The large case: ten networks 354-60-3 reading a 21-value profile, -sdev 1 -pc.
LARGE=(-slist -sdev 1 -pc -p)
echo "== large case: 10 networks 354-60-3, -sdev 1 -pc, 500 sequences of 300 residues (load: $(cut -d' ' -f1-3 /proc/loadavg))"
read -r qs qk qn qsw < <(run large_plain RESPRED_EVAL=plain -- "${LARGE[@]}" sub_large.prof large.lst)
read -r rs rk rn rsw < <(run large_fastsub RESPRED_THREADS=1 -- "${LARGE[@]}" sub_large.prof large.lst)
read -r Ls Lk Ln Lsw < <(run large_one RESPRED_THREADS=1 -- "${LARGE[@]}" large.prof large.lst)
report "plain, $SUBSET sequences" "$qs" "$qk" "$qn" "$qsw"
report "one thread, $SUBSET sequences" "$rs" "$rk" "$rn" "$rsw"
echo "  output vs plain: $(same large_plain large_fastsub)"
report "one thread, all 500 sequences" "$Ls" "$Lk" "$Ln" "$Lsw"
echo "  one thread / plain (CPU-time rates): $(awk -v a="$(rate "$Ls" "$Ln")" -v b="$(rate "$qs" "$qn")" 'BEGIN{printf "%.1f", a/b}')x"
read -r As Ak An Asw < <(run large_avx2 RESPRED_ISA=avx2 RESPRED_THREADS=1 -- "${LARGE[@]}" large.prof large.lst)
report "AVX2 path, one thread" "$As" "$Ak" "$An" "$Asw"
echo "  output vs one thread: $(same large_one large_avx2), AVX2 / plain (rates): $(awk -v a="$(rate "$As" "$An")" -v b="$(rate "$qs" "$qn")" 'BEGIN{printf "%.1f", a/b}')x"

# Wall time, best of five: one thread, two threads, and two independent
# one-thread runs started together (the ceiling two cores give).
best_wall() {  # NAME ENV... -- ARGS: the best wall time of five runs, in seconds
  local name=$1; shift
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  local k best=
  for k in 1 2 3 4 5; do
    env "${envs[@]}" /usr/bin/time -f "%e" -o "$WORK/$name.wall" "$BIN" "$@" >"$WORK/$name.out"
    best=$(awk -v b="$best" -v t="$(cat "$WORK/$name.wall")" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}
pair_wall() {  # ARGS: the best of five wall times of two one-thread runs started together
  local k best=
  for k in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s.%N)
    RESPRED_THREADS=1 "$BIN" "$@" >"$WORK/pair_a.out" &
    local a=$!
    RESPRED_THREADS=1 "$BIN" "$@" >"$WORK/pair_b.out" &
    local b=$!
    wait "$a" "$b"
    t1=$(date +%s.%N)
    best=$(awk -v b="$best" -v t="$(awk -v x="$t0" -v y="$t1" 'BEGIN{print y - x}')" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}
w1=$(best_wall large_w1 RESPRED_THREADS=1 -- "${LARGE[@]}" large.prof large.lst)
w2=$(best_wall large_w2 RESPRED_THREADS=2 -- "${LARGE[@]}" large.prof large.lst)
wp=$(pair_wall "${LARGE[@]}" large.prof large.lst)
echo "  wall, best of five: one thread $w1 s, two threads $w2 s, two one-thread runs together $wp s"
awk -v a="$w1" -v b="$w2" -v p="$wp" 'BEGIN {
  s = a / b; c = 2 * a / p
  printf "  two threads / one: %.2fx; two-core ceiling (2 runs in the time of %.2f): %.2fx; fraction of the ceiling %.2f\n", s, p / a, c, s / c }'
echo "  outputs: two threads vs one $(same large_w1 large_w2); the paired runs vs one $(same large_w1 pair_a) $(same large_w1 pair_b)"

if [ -x "$ROOT/$BUILD/bench/stage_bench" ]; then
  echo "== where a one-thread run of the large case goes, per residue (stage_bench; output to a file, then to /dev/null)"
  "$ROOT/$BUILD/bench/stage_bench" large.prof large.lst "$WORK/stage.out" -sdev -pc | sed 's/^/  /'
  "$ROOT/$BUILD/bench/stage_bench" large.prof large.lst /dev/null -sdev -pc | grep -E '^(writing|outside)' | sed 's/^/  to \/dev\/null: /'
fi
if [ -x "$ROOT/$BUILD/bench/fastnet_bench" ]; then
  echo "== one network's kernel against the multiply + add peak (layout included: window/ as the driver lays out a sequence's windows, kernel/ rows transposed; without: laid_out/)"
  for k in 1 2 3; do
    "$ROOT/$BUILD/bench/fastnet_bench" --benchmark_min_time=0.2 --benchmark_filter='^(kernel|laid_out|window)/[a-z0-9]*/dense/256' 2>/dev/null
  done | awk '/of_peak=/ { split($0, f, "of_peak="); split(f[2], g, " "); if (!($1 in best) || g[1] > best[$1]) best[$1] = g[1] }
    END { for (k in best) printf "  %-28s of peak %.3f (best of 3)\n", k, best[k] }' | sort
fi

if [ "${HUGE:-1}" != 0 ]; then
  HUGE_N=${HUGE_RESIDUES:-10000000}
  echo "== $HUGE_N residues through the ten large networks (one thread; -sdev 1 -pc)"
  if [ ! -f "$WORK/huge/.done-$HUGE_N" ]; then
    mkdir -p "$WORK/huge"
    rm -f "$WORK/huge"/.done-*
    HUGE_RESIDUES=$HUGE_N "$ROOT/$BUILD/bench/make_workload" "$WORK/huge" 1
    # Its first sequences, under the same names, for the plain evaluation.
    mkdir -p "$WORK/huge/sub"
    awk -v n="$SUBSET" '$3 != last { last = $3; if (++seen > n) exit } { print }' "$WORK/huge/huge.prof" >"$WORK/huge/sub/huge.prof"
    cp "$WORK/huge/large.lst" "$WORK/huge/sub/large.lst"
    touch "$WORK/huge/.done-$HUGE_N"
  fi
  (cd huge && RESPRED_THREADS=1 /usr/bin/time -f "%e %U %S %M" -o "$WORK/huge.time" "$BIN" "${LARGE[@]}" huge.prof large.lst >"$WORK/huge.out")
  (cd huge/sub && RESPRED_EVAL=plain "$BIN" "${LARGE[@]}" huge.prof large.lst >"$WORK/huge_plain.out")
  read -r hw hu hs hk <"$WORK/huge.time"
  awk -v w="$hw" -v u="$hu" -v s="$hs" -v k="$hk" -v n="$HUGE_N" 'BEGIN {
    printf "  wall %.1f s, cpu %.1f s, %.3g res·net/s (wall), peak %.1f MiB\n", w, u + s, n * 10 / w, k / 1024 }'
  # The plain evaluation of its first sequences, less its last line, must
  # begin the fast output.
  body huge_plain | sed '$d' >"$WORK/huge_plain.body"
  if cmp -s -n "$(stat -c %s "$WORK/huge_plain.body")" "$WORK/huge_plain.body" <(body huge); then
    echo "  output of the first $SUBSET sequences vs plain: identical"
  else
    echo "  output of the first $SUBSET sequences vs plain: DIFFERENT"
  fi
fi
