// Micro-benchmarks of the batched evaluation (FastNet) on the profile shape,
// 337 inputs (a window of 15 residues x 21 units, 20 composition units and 2
// size units) -> 60 hidden -> 3 outputs, against the multiply + add peak of
// this machine at the kernel's vector width.
//
//   peak/<isa>                  independent chains of separate multiply and
//                               add, as many as the kernel keeps in flight
//   kernel/<isa>/<input>/N      both layers and the logistic on N residues;
//                               "pairs" counts the multiply + add pairs the
//                               plain evaluation performs (338 x 60 + 61 x 3
//                               per residue), "of_peak" its rate over peak/<isa>
//   laid_out/<isa>/<input>/N    the same with the input laid out beforehand
//                               (FastInput, outside the timing): the two
//                               layers and the logistic alone
//   window/<isa>/<input>/N      one network on N consecutive residues of a
//                               sequence given as windows over its units
//                               (FastInput::assign_windows, as the driver lays
//                               them out), the layout timed with the network;
//                               the first layer's path chosen as the driver
//                               chooses it (dense/sparse input), or forced
//                               (window_dense/..., window_sparse/...)
//   ensemble/<isa>/<input>/N    ten such networks on the same N residues, the
//                               input laid out once for all (FastInput)
//   logistic/<isa>              the double-precision logistic alone, through
//                               fastnet_logistic (which copies the values to
//                               an aligned buffer and back)
//   logistic_kernel/<isa>       the instruction set's logistic kernel itself
//                               on one hidden layer's values (60 units x 32
//                               rows, 64-byte aligned), as the batch loop
//                               calls it; each pass first copies the 1,920
//                               values in from a source array
//   plain                       the plain per-residue loop, for comparison
//
// Usage: fastnet_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "fastnet.h"
#include "fastnet_impl.h"
#include "nnutils.h"
#include "xyzutils.h"

namespace {

constexpr int kIn = 337;
constexpr int kHidden = 60;
constexpr int kOut = 3;
constexpr double kPairsPerResidue = (kIn + 1) * kHidden + (kHidden + 1) * kOut;

std::unique_ptr<SYNAPS_ZEL> make_net(unsigned seed = 1) {
  auto net = std::make_unique<SYNAPS_ZEL>();
  const int sizes[] = {kIn, kHidden, kOut};
  net->nlay = 3;
  net->nper = ivector(0, 2);
  for (int k = 0; k < 3; ++k) net->nper[k] = sizes[k];
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
  for (int k = 0; k < 2; ++k) {
    RangedMatrix<float> m = fmatrix(0, sizes[k + 1] - 1, 0, sizes[k]);
    for (int j = 0; j < sizes[k + 1]; ++j)
      for (int i = 0; i <= sizes[k]; ++i) m[j][i] = dist(gen);
    net->wmtx.push_back(std::move(m));
  }
  return net;
}

// Rows laid out as the window encoder lays them out: 15 positions of 20
// profile values and an end-of-sequence unit, the composition, the size.
// Dense: every profile value nonzero. Sparse: one-hot letters.
std::vector<float> make_inputs(int rows, bool sparse) {
  std::mt19937 gen(2);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> in(static_cast<std::size_t>(rows) * kIn, 0.0f);
  for (int r = 0; r < rows; ++r) {
    float* x = &in[static_cast<std::size_t>(r) * kIn];
    for (int p = 0; p < 15; ++p) {
      if (sparse)
        x[p * 21 + static_cast<int>(gen() % 21)] = 1.0f;
      else
        for (int a = 0; a < 20; ++a) x[p * 21 + a] = 0.01f + unit(gen);
    }
    for (int a = 0; a < 20; ++a) x[315 + a] = 0.05f * unit(gen);
    x[335] = unit(gen);
    x[336] = 1.0f - x[335];
  }
  return in;
}

// The same rows as windows over a sequence's units: positions right to left
// (as the window encoder lays them out), 21 units each, and each row's 22
// units after its window. Row r's window starts at position rows - 1 - r.
struct Windows {
  std::vector<float> units, tail;
};

Windows make_windows(int rows, bool sparse) {
  std::mt19937 gen(2);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Windows w;
  w.units.assign(static_cast<std::size_t>(rows + 14) * 21, 0.0f);
  for (std::size_t k = 0; k < w.units.size(); k += 21) {
    if (sparse)
      w.units[k + gen() % 21] = 1.0f;
    else
      for (int a = 0; a < 20; ++a) w.units[k + static_cast<std::size_t>(a)] = 0.01f + unit(gen);
  }
  for (int r = 0; r < rows; ++r) {
    for (int a = 0; a < 20; ++a) w.tail.push_back(0.05f * unit(gen));
    const float size = unit(gen);
    w.tail.push_back(size);
    w.tail.push_back(1.0f - size);
  }
  return w;
}

// ---- Peak: separate multiply and add, independent chains of each ----------
// As many chains as the registers hold: 12 of each with 32 registers, 8 with 16.

// The macros below are laid out by hand, a row of chains to a line.
// clang-format off
#if defined(__x86_64__)
// Named variables, not arrays: an array passed to asm would live in memory.
#define PEAK_DECL(SET1, k) auto x##k = SET1(static_cast<float>(k)), y##k = SET1(static_cast<float>(k));
#define PEAK_STEP(MUL, ADD, C, k)              \
  asm(MUL : "+" C(x##k) : C(one));             \
  asm(ADD : "+" C(y##k) : C(x##k));
// The same with the factor read from memory, to leave all 16 registers to the chains.
#define PEAK_STEP_M(MUL, ADD, C, k)            \
  asm(MUL : "+" C(x##k) : "m"(one));           \
  asm(ADD : "+" C(y##k) : C(x##k));
#define PEAK_SUM(STOREU, k) \
  STOREU(out, y##k);           \
  for (float f : out) sum += f;

__attribute__((target("avx512f"))) double peak_avx512(long iters) {
  const __m512 one = _mm512_set1_ps(1.0f);
  PEAK_DECL(_mm512_set1_ps, 0) PEAK_DECL(_mm512_set1_ps, 1) PEAK_DECL(_mm512_set1_ps, 2)
  PEAK_DECL(_mm512_set1_ps, 3) PEAK_DECL(_mm512_set1_ps, 4) PEAK_DECL(_mm512_set1_ps, 5)
  PEAK_DECL(_mm512_set1_ps, 6) PEAK_DECL(_mm512_set1_ps, 7) PEAK_DECL(_mm512_set1_ps, 8)
  PEAK_DECL(_mm512_set1_ps, 9) PEAK_DECL(_mm512_set1_ps, 10) PEAK_DECL(_mm512_set1_ps, 11)
  for (long it = 0; it < iters; ++it) {
#define S512(k) PEAK_STEP("vmulps %1, %0, %0", "vaddps %1, %0, %0", "v", k)
    S512(0) S512(1) S512(2) S512(3) S512(4) S512(5) S512(6) S512(7) S512(8) S512(9) S512(10) S512(11)
#undef S512
  }
  float out[16];
  float sum = 0.0f;
  PEAK_SUM(_mm512_storeu_ps, 0) PEAK_SUM(_mm512_storeu_ps, 1) PEAK_SUM(_mm512_storeu_ps, 2)
  PEAK_SUM(_mm512_storeu_ps, 3) PEAK_SUM(_mm512_storeu_ps, 4) PEAK_SUM(_mm512_storeu_ps, 5)
  PEAK_SUM(_mm512_storeu_ps, 6) PEAK_SUM(_mm512_storeu_ps, 7) PEAK_SUM(_mm512_storeu_ps, 8)
  PEAK_SUM(_mm512_storeu_ps, 9) PEAK_SUM(_mm512_storeu_ps, 10) PEAK_SUM(_mm512_storeu_ps, 11)
  return static_cast<double>(sum);
}

__attribute__((target("avx2"))) double peak_avx2(long iters) {
  const __m256 one = _mm256_set1_ps(1.0f);
  PEAK_DECL(_mm256_set1_ps, 0) PEAK_DECL(_mm256_set1_ps, 1) PEAK_DECL(_mm256_set1_ps, 2)
  PEAK_DECL(_mm256_set1_ps, 3) PEAK_DECL(_mm256_set1_ps, 4) PEAK_DECL(_mm256_set1_ps, 5)
  PEAK_DECL(_mm256_set1_ps, 6) PEAK_DECL(_mm256_set1_ps, 7)
  for (long it = 0; it < iters; ++it) {
#define S256(k) PEAK_STEP_M("vmulps %1, %0, %0", "vaddps %1, %0, %0", "x", k)
    S256(0) S256(1) S256(2) S256(3) S256(4) S256(5) S256(6) S256(7)
#undef S256
  }
  float out[8];
  float sum = 0.0f;
  PEAK_SUM(_mm256_storeu_ps, 0) PEAK_SUM(_mm256_storeu_ps, 1) PEAK_SUM(_mm256_storeu_ps, 2)
  PEAK_SUM(_mm256_storeu_ps, 3) PEAK_SUM(_mm256_storeu_ps, 4) PEAK_SUM(_mm256_storeu_ps, 5)
  PEAK_SUM(_mm256_storeu_ps, 6) PEAK_SUM(_mm256_storeu_ps, 7)
  return static_cast<double>(sum);
}

double peak_sse(long iters) {
  const __m128 one = _mm_set1_ps(1.0f);
  PEAK_DECL(_mm_set1_ps, 0) PEAK_DECL(_mm_set1_ps, 1) PEAK_DECL(_mm_set1_ps, 2)
  PEAK_DECL(_mm_set1_ps, 3) PEAK_DECL(_mm_set1_ps, 4) PEAK_DECL(_mm_set1_ps, 5)
  PEAK_DECL(_mm_set1_ps, 6) PEAK_DECL(_mm_set1_ps, 7)
  for (long it = 0; it < iters; ++it) {
#define S128(k) PEAK_STEP_M("mulps %1, %0", "addps %1, %0", "x", k)
    S128(0) S128(1) S128(2) S128(3) S128(4) S128(5) S128(6) S128(7)
#undef S128
  }
  float out[4];
  float sum = 0.0f;
  PEAK_SUM(_mm_storeu_ps, 0) PEAK_SUM(_mm_storeu_ps, 1) PEAK_SUM(_mm_storeu_ps, 2)
  PEAK_SUM(_mm_storeu_ps, 3) PEAK_SUM(_mm_storeu_ps, 4) PEAK_SUM(_mm_storeu_ps, 5)
  PEAK_SUM(_mm_storeu_ps, 6) PEAK_SUM(_mm_storeu_ps, 7)
  return static_cast<double>(sum);
}
#endif
// clang-format on

// Multiply + add pairs one call of peak(isa, iters) performs per iteration.
double peak_pairs_per_iter(Isa isa) {
  switch (isa) {
    case Isa::avx512: return 12 * 16;
    case Isa::avx2: return 8 * 8;
    case Isa::portable: break;
  }
  return 8 * 4;
}

double run_peak(Isa isa, long iters) {
#if defined(__x86_64__)
  switch (isa) {
    case Isa::avx512: return peak_avx512(iters);
    case Isa::avx2: return peak_avx2(iters);
    case Isa::portable: return peak_sse(iters);
  }
#endif
  (void)isa;
  (void)iters;
  return 0.0;
}

// CPU time of this thread in seconds: other processes on the machine do not count.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Measured peak in pairs per CPU second, best of `reps` runs.
double measure_peak(Isa isa, int reps) {
  double best = 0.0;
  const long iters = 20'000'000;
  for (int rep = 0; rep < reps; ++rep) {
    const double t0 = thread_seconds();
    benchmark::DoNotOptimize(run_peak(isa, iters));
    const double s = thread_seconds() - t0;
    best = std::max(best, peak_pairs_per_iter(isa) * static_cast<double>(iters) / s);
  }
  return best;
}

// The peak printed at start-up.
double peak_rate(Isa isa) {
  static std::map<Isa, double> cache;
  auto it = cache.find(isa);
  if (it != cache.end()) return it->second;
  return cache[isa] = measure_peak(isa, 5);
}

// The speed of a shared machine drifts: a kernel's fraction of the peak is
// taken against the peak measured just before and just after it (the better
// of the two), not against the one of start-up.
double fraction_of_peak(Isa isa, double pairs_per_second, double peak_before) {
  return pairs_per_second / std::max(peak_before, measure_peak(isa, 2));
}

// The counters of a benchmark that evaluated `n` residue x networks in
// `secs` of thread CPU time.
void set_rates(benchmark::State& state, Isa isa, double n, double secs, double peak) {
  state.counters["res_net"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["pairs"] = benchmark::Counter(n * kPairsPerResidue, benchmark::Counter::kIsRate);
  state.counters["of_peak"] = fraction_of_peak(isa, n * kPairsPerResidue / secs, peak);
}

void bm_peak(benchmark::State& state, Isa isa) {
  const long iters = 100'000;
  for (auto _ : state) benchmark::DoNotOptimize(run_peak(isa, iters));
  state.counters["pairs"] = benchmark::Counter(peak_pairs_per_iter(isa) * static_cast<double>(iters) *
                                                   static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

// laid_out: the input is laid out once, before the timing, as the driver
// does once for all the networks that read it.
void bm_kernel(benchmark::State& state, Isa isa, bool sparse, bool laid_out) {
  const int rows = static_cast<int>(state.range(0));
  auto net = make_net();
  FastNet fast(*net, isa);
  const std::vector<float> in = make_inputs(rows, sparse);
  std::vector<float> out(static_cast<std::size_t>(rows) * kOut);
  FastInput laid(isa);
  laid.assign(in.data(), rows, kIn, kIn);
  const double peak = measure_peak(isa, 2);
  const double t0 = thread_seconds();
  for (auto _ : state) {
    if (laid_out) {
      fast.evaluate(laid, out.data());
    } else {
      fast.evaluate(in.data(), rows, kIn, out.data());
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_rates(state, isa, static_cast<double>(rows) * static_cast<double>(state.iterations()), thread_seconds() - t0,
            peak);
}

// Windows laid out and evaluated, every iteration: what the driver does for
// one network on a block of consecutive residues.
void bm_window(benchmark::State& state, Isa isa, bool sparse, FirstLayer path) {
  const int rows = static_cast<int>(state.range(0));
  auto net = make_net();
  FastNet fast(*net, isa);
  const Windows w = make_windows(rows, sparse);
  std::vector<float> out(static_cast<std::size_t>(rows) * kOut);
  FastInput laid(isa);
  laid.set_first_layer(path);
  const double peak = measure_peak(isa, 2);
  const double t0 = thread_seconds();
  for (auto _ : state) {
    laid.assign_windows(w.units, 21, rows - 1, 15 * 21, w.tail, rows, kIn);
    fast.evaluate(laid, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_rates(state, isa, static_cast<double>(rows) * static_cast<double>(state.iterations()), thread_seconds() - t0,
            peak);
}

// Ten networks of the profile shape reading the same input, laid out once:
// what an ensemble costs per residue and network.
void bm_ensemble(benchmark::State& state, Isa isa, bool sparse) {
  const int rows = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<SYNAPS_ZEL>> nets;
  std::vector<FastNet> fast;
  for (unsigned k = 0; k < 10; ++k) {
    nets.push_back(make_net(10 + k));
    fast.emplace_back(*nets.back(), isa);
  }
  const std::vector<float> in = make_inputs(rows, sparse);
  std::vector<float> out(static_cast<std::size_t>(rows) * kOut);
  FastInput laid(isa);
  const double peak = measure_peak(isa, 2);
  const double t0 = thread_seconds();
  for (auto _ : state) {
    laid.assign(in.data(), rows, kIn, kIn);
    for (const FastNet& f : fast) {
      f.evaluate(laid, out.data());
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  set_rates(state, isa, 10.0 * static_cast<double>(rows) * static_cast<double>(state.iterations()),
            thread_seconds() - t0, peak);
}

void bm_logistic(benchmark::State& state, Isa isa) {
  std::vector<float> v(4096);
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> dist(-20.0f, 20.0f);
  std::vector<float> src(v.size());
  for (float& x : src) x = dist(gen);
  for (auto _ : state) {
    v = src;
    fastnet_logistic(isa, v);
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["values"] = benchmark::Counter(static_cast<double>(v.size()) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

const FastKernels* kernels_for(Isa isa) {
  switch (isa) {
    case Isa::avx512: return fastnet_kernels_avx512();
    case Isa::avx2: return fastnet_kernels_avx2();
    default: return fastnet_kernels_portable();
  }
}

void bm_logistic_kernel(benchmark::State& state, Isa isa) {
  constexpr std::size_t n = kHidden * 32;
  const FastKernels* k = kernels_for(isa);
  std::vector<float> store(n + 16);
  float* v = store.data();
  while (reinterpret_cast<std::uintptr_t>(v) % 64 != 0) ++v;
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> dist(-20.0f, 20.0f);
  std::vector<float> src(n);
  for (float& x : src) x = dist(gen);
  for (auto _ : state) {
    std::copy(src.begin(), src.end(), v);
    k->logistic(v, static_cast<int>(n));
    benchmark::DoNotOptimize(v);
    benchmark::ClobberMemory();
  }
  state.counters["values"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// The plain per-residue evaluation.
void bm_plain(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  auto net = make_net();
  const std::vector<float> in = make_inputs(rows, false);
  std::vector<float> out(static_cast<std::size_t>(rows) * kOut);
  std::vector<float> a(kIn + 1), h(kHidden + 1);
  for (auto _ : state) {
    for (int r = 0; r < rows; ++r) {
      for (int i = 0; i < kIn; ++i)
        a[static_cast<std::size_t>(i)] = in[static_cast<std::size_t>(r) * kIn + static_cast<std::size_t>(i)];
      a[kIn] = 1.0f;
      for (int j = 0; j < kHidden; ++j) {
        float s = 0.0f;
        for (int i = 0; i <= kIn; ++i) s += a[static_cast<std::size_t>(i)] * net->wmtx[0][j][i];
        h[static_cast<std::size_t>(j)] = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(s))));
      }
      h[kHidden] = 1.0f;
      for (int o = 0; o < kOut; ++o) {
        float s = 0.0f;
        for (int j = 0; j <= kHidden; ++j) s += h[static_cast<std::size_t>(j)] * net->wmtx[1][o][j];
        out[static_cast<std::size_t>(r) * kOut + static_cast<std::size_t>(o)] = static_cast<float>(
            1.0 / (1.0 + std::exp(-static_cast<double>(s))));
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  const double n = static_cast<double>(rows) * static_cast<double>(state.iterations());
  state.counters["res_net"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["pairs"] = benchmark::Counter(n * kPairsPerResidue, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("dispatched at start-up: %s\n", fastnet_isa_name(fastnet_isa()));
  for (Isa isa : {Isa::avx512, Isa::avx2, Isa::portable}) {
    if (!fastnet_isa_supported(isa)) continue;
    const std::string name = fastnet_isa_name(isa);
    std::printf("peak %-8s %.1f G multiply + add pairs/s\n", name.c_str(), peak_rate(isa) / 1e9);
    benchmark::RegisterBenchmark(("peak/" + name).c_str(), bm_peak, isa);
    for (bool laid_out : {false, true})
      for (bool sparse : {false, true})
        benchmark::RegisterBenchmark(
            ((laid_out ? "laid_out/" : "kernel/") + name + (sparse ? "/sparse" : "/dense")).c_str(), bm_kernel, isa,
            sparse, laid_out)
            ->Arg(128)
            ->Arg(256)
            ->Arg(350);
    for (bool sparse : {false, true})
      for (FirstLayer path : {FirstLayer::automatic, FirstLayer::dense, FirstLayer::sparse})
        benchmark::RegisterBenchmark((std::string(path == FirstLayer::dense    ? "window_dense/"
                                                  : path == FirstLayer::sparse ? "window_sparse/"
                                                                               : "window/") +
                                      name + (sparse ? "/sparse" : "/dense"))
                                         .c_str(),
                                     bm_window, isa, sparse, path)
            ->Arg(128)
            ->Arg(256);
    for (bool sparse : {false, true})
      benchmark::RegisterBenchmark(("ensemble/" + name + (sparse ? "/sparse" : "/dense")).c_str(), bm_ensemble, isa,
                                   sparse)
          ->Arg(350);
    benchmark::RegisterBenchmark(("logistic/" + name).c_str(), bm_logistic, isa);
    benchmark::RegisterBenchmark(("logistic_kernel/" + name).c_str(), bm_logistic_kernel, isa);
  }
  benchmark::RegisterBenchmark("plain", bm_plain)->Arg(64);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
