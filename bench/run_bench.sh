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
# The sequence ensemble (the kept copy of the example networks in
# tests/data/ensembles-0.2, reading letters) runs on a generated proteome of
# PROTEOME_RESIDUES residues (default 1,000,000; 0 skips it) turned into
# residues by respred-prep fasta: residues per second, the per-stage split,
# the pipe from the FASTA file against the predictor alone, and every figure
# against the machine's exact-arithmetic limit (the multiply + add pairs a
# residue needs at the peak measured in the same run), so that runs on
# different machines compare. BASE=DIR (a build folder of another version,
# for example the last landing's) runs that build's respred on the same input
# beside this one's, alternated, and compares speed and output.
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
    env "${envs[@]}" /usr/bin/time -f "%e %U %S %M" -o "$WORK/$name.time" "${RUN_BIN:-$BIN}" "$@" >"$WORK/$name.out"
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

# The predictions alone, without the run header (which names the binary and
# the input).
same_predictions() {
  if cmp -s <(grep -v '^#' "$WORK/$1.out") <(grep -v '^#' "$WORK/$2.out"); then echo "identical"; else echo "DIFFERENT"; fi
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

# ---------------------------------------------------------------------------
# The sequence ensemble on a proteome.
PROTEOME_N=${PROTEOME_RESIDUES:-1000000}
if [ "$PROTEOME_N" != 0 ]; then
  P=$WORK/proteome
  PREP=$ROOT/$BUILD/apps/respred-prep/respred-prep
  if [ ! -f "$P/.done-$PROTEOME_N" ]; then
    mkdir -p "$P"
    rm -f "$P"/.done-*
    PROTEOME_RESIDUES=$PROTEOME_N "$ROOT/$BUILD/bench/make_workload" "$P" 1
    "$PREP" fasta "$P/proteome.fasta" >"$P/proteome.act"
    awk -v n="$SUBSET" '$3 != last { last = $3; if (++seen > n) exit } { print }' "$P/proteome.act" >"$P/sub.act"
    touch "$P/.done-$PROTEOME_N"
  fi
  # The list names its networks from the repository's top folder.
  sed "s|^tests/|$ROOT/tests/|" "$ROOT/tests/data/ensembles-0.2/nets_seq.lst" >"$P/seq.lst"
  SEQ=(-slist -pc -a)
  NETS=$(grep -c '^[^#]' "$P/seq.lst")
  echo "== sequence ensemble ($NETS networks of tests/data/ensembles-0.2, -pc) on a generated proteome of $PROTEOME_N residues (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  # The peak of the instruction set the build dispatches to, as fastnet_bench
  # measures it at start-up; the better of before and after the runs.
  peak() {
    "$ROOT/$BUILD/bench/fastnet_bench" --benchmark_filter='^$' 2>/dev/null |
      awk 'NR == 1 { isa = $NF } $1 == "peak" && $2 == isa { print $3 * 1e9 }'
  }
  peak0=$(peak)
  read -r ps pk pn psw < <(run seq_plain RESPRED_EVAL=plain -- "${SEQ[@]}" "$P/sub.act" "$P/seq.lst")
  report "plain, $SUBSET sequences" "$ps" "$pk" "$pn" "$psw"
  for isa in avx512 avx2 portable; do
    run seq_$isa RESPRED_ISA=$isa RESPRED_THREADS=1 -- "${SEQ[@]}" "$P/sub.act" "$P/seq.lst" >/dev/null
    echo "  fast ($isa), $SUBSET sequences, vs plain: $(same seq_plain seq_$isa)"
  done
  read -r ss sk sn ssw < <(run seq_one RESPRED_THREADS=1 -- "${SEQ[@]}" "$P/proteome.act" "$P/seq.lst")
  report "one thread, all residues" "$ss" "$sk" "$sn" "$ssw"
  echo "  one thread / plain (CPU-time rates): $(awk -v a="$(rate "$ss" "$sn")" -v b="$(rate "$ps" "$pn")" 'BEGIN{printf "%.1f", a/b}')x"
  if [ -n "${BASE:-}" ]; then
    # The other build and this one alternated, the best CPU time of each.
    for k in 1 2 3; do
      read -r bs _ < <(RUN_BIN=$BASE/respred REPEAT=1 run seq_base RESPRED_THREADS=1 -- "${SEQ[@]}" "$P/proteome.act" "$P/seq.lst")
      read -r xs _ < <(REPEAT=1 run seq_this RESPRED_THREADS=1 -- "${SEQ[@]}" "$P/proteome.act" "$P/seq.lst")
      echo "$bs $xs"
    done >"$WORK/seq_base.pairs"
    read -r bs xs < <(awk 'NR == 1 || $1 < b { b = $1 } NR == 1 || $2 < x { x = $2 } END { print b, x }' "$WORK/seq_base.pairs")
    echo "  BASE $BASE, one thread: cpu $bs s; this build $xs s (best of 3, alternated): $(awk -v a="$bs" -v b="$xs" 'BEGIN{printf "%.2f", a/b}')x; predictions $(same_predictions seq_base seq_this)"
  fi
  # The pipe from the FASTA file against the predictor alone on the residue
  # file: wall time and CPU time of all its processes, best of $REPEAT.
  pipe_best() {  # COMMAND: the best "wall cpu" of REPEAT runs of a shell command
    local k
    for ((k = 0; k < ${REPEAT:-3}; k++)); do
      /usr/bin/time -f "%e %U %S" -o "$WORK/pipe.time" bash -c "$1"
      awk '{ print $1, $2 + $3 }' "$WORK/pipe.time"
    done | sort -g | head -n 1
  }
  read -r aw ac < <(pipe_best "RESPRED_THREADS=1 '$BIN' ${SEQ[*]} '$P/proteome.act' '$P/seq.lst' >'$WORK/seq_alone.out'")
  read -r fw fc < <(pipe_best "'$PREP' fasta '$P/proteome.fasta' | RESPRED_THREADS=1 '$BIN' ${SEQ[*]} - '$P/seq.lst' >'$WORK/seq_pipe.out'")
  read -r tw tc < <(pipe_best "'$PREP' fasta '$P/proteome.fasta' | RESPRED_THREADS=2 '$BIN' ${SEQ[*]} - '$P/seq.lst' >'$WORK/seq_pipe2.out'")
  echo "  predictor alone on the residue file, one thread: wall $aw s, cpu $ac s"
  echo "  respred-prep fasta | respred -a -, one thread: wall $fw s, cpu $fc s (wall $(awk -v a="$aw" -v b="$fw" 'BEGIN{printf "%.2f", b/a}')x the predictor alone)"
  echo "  the same pipe, two threads: wall $tw s, cpu $tc s"
  echo "  predictions of the pipes vs the file: $(same_predictions seq_alone seq_pipe) $(same_predictions seq_alone seq_pipe2)"
  "$ROOT/$BUILD/bench/stage_bench" "$P/proteome.act" "$P/seq.lst" /dev/null -pc -a >"$WORK/seq_stage.txt"
  echo "  where a one-thread run goes, per residue (stage_bench, output to /dev/null):"
  grep -v '^pairs' "$WORK/seq_stage.txt" | sed 's/^/    /'
  peak1=$(peak)
  # Pairs per residue: dense (the plain evaluation's), the first layer's
  # with a nonzero input, the later layers'.
  read -r dense nonzero later < <(awk '$1 == "pairs" { print $2, $4, $7 }' "$WORK/seq_stage.txt")
  evaluating=$(awk '$1 == "evaluating" { print $2 }' "$WORK/seq_stage.txt")
  awk -v p0="$peak0" -v p1="$peak1" -v s="$ss" -v n="$sn" -v d="$dense" -v z="$nonzero" -v l="$later" \
    -v e="$evaluating" -v aw="$aw" -v fw="$fw" -v tw="$tw" -v ac="$ac" -v fc="$fc" 'BEGIN {
    peak = p0 > p1 ? p0 : p1
    rate = n / s
    printf "  peak %.1f G multiply + add pairs/s (better of before and after); pairs per residue: %d dense, %.0f nonzero first-layer + %d later\n", peak / 1e9, d, z, l
    printf "  exact-arithmetic limits: %.3g residues/s dense, %.3g residues/s nonzero pairs only\n", peak / d, peak / (z + l)
    printf "  one thread: %.3g residues/s (CPU time): %.3f of the dense limit, %.3f of the nonzero limit\n", rate, rate * d / peak, rate * (z + l) / peak
    printf "  first layer, nonzero pairs/s over the whole run %.3g: %.4f of the peak; over the evaluating step alone (%.0f ns a residue, both layers): %.3f of the peak\n", rate * z, rate * z / peak, e, z / (e * 1e-9) / peak
    printf "  predictor alone (wall, CPU) %.3g, %.3g residues/s: %.3f, %.3f of the dense limit\n", n / aw, n / ac, n / aw * d / peak, n / ac * d / peak
    printf "  pipe, one thread (wall, CPU) %.3g, %.3g residues/s: %.3f, %.3f of the dense limit\n", n / fw, n / fc, n / fw * d / peak, n / fc * d / peak
    printf "  pipe, two threads (wall) %.3g residues/s: %.3f of the dense limit of one core\n", n / tw, n / tw * d / peak
  }'
  NETS=10
fi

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
