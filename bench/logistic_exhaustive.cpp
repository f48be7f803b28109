// Exhaustive check of the vectorised logistic: every finite float s through
// fastnet_logistic on each vectorised instruction set the CPU has, against
// float(1 / (1 + exp(-double(s)))) with the C library's exp, bit for bit.
// (The portable path calls that very expression.) Also reports the range of
// s where the logistic is neither exactly 0 nor exactly 1.
//
// Usage: logistic_exhaustive [threads]      exit status 0 when all agree
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "fastnet.h"

namespace {

constexpr std::uint64_t kBlock = 1 << 16;

struct Totals {
  std::mutex mu;
  std::uint64_t checked = 0;
  std::uint64_t mismatches[3] = {0, 0, 0};
  std::uint64_t open_range = 0;  // values whose logistic is neither 0 nor 1
  float lo = INFINITY;           // smallest and largest such s
  float hi = -INFINITY;
};

float from_bits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

void work(std::atomic<std::uint64_t>& next, std::uint64_t step, const std::vector<Isa>& isas, Totals& totals) {
  std::vector<float> s(kBlock), want(kBlock), got(kBlock);
  while (true) {
    const std::uint64_t start = next.fetch_add(kBlock * step);
    if (start >= (1ull << 32)) return;
    std::size_t n = 0;
    for (std::uint64_t b = start; b < start + kBlock; ++b) {
      const float x = from_bits(static_cast<std::uint32_t>(b));
      if (std::isfinite(x)) s[n++] = x;
    }
    std::uint64_t open = 0;
    float lo = INFINITY, hi = -INFINITY;
    for (std::size_t k = 0; k < n; ++k) {
      want[k] = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(s[k]))));
      if (want[k] != 0.0f && want[k] != 1.0f) {
        ++open;
        lo = std::fmin(lo, s[k]);
        hi = std::fmax(hi, s[k]);
      }
    }
    std::uint64_t bad[3] = {0, 0, 0};
    for (Isa isa : isas) {
      std::copy(s.begin(), s.begin() + static_cast<long>(n), got.begin());
      fastnet_logistic(isa, std::span<float>(got.data(), n));
      for (std::size_t k = 0; k < n; ++k)
        if (bits(got[k]) != bits(want[k])) {
          if (bad[static_cast<int>(isa)]++ < 3)
            std::printf("MISMATCH %s: s = %a: want %a got %a\n", fastnet_isa_name(isa), static_cast<double>(s[k]),
                        static_cast<double>(want[k]), static_cast<double>(got[k]));
        }
    }
    std::lock_guard<std::mutex> lock(totals.mu);
    totals.checked += n;
    totals.open_range += open;
    totals.lo = std::fmin(totals.lo, lo);
    totals.hi = std::fmax(totals.hi, hi);
    for (int i = 0; i < 3; ++i) totals.mismatches[i] += bad[i];
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 2;
  // Every step-th block of floats only (1, the default: every float); a
  // large step makes a quick smoke run.
  const std::uint64_t step = argc > 2 ? std::max(1ull, std::strtoull(argv[2], nullptr, 10)) : 1;
  std::vector<Isa> isas;
  for (Isa isa : {Isa::avx2, Isa::avx512})
    if (fastnet_isa_supported(isa)) isas.push_back(isa);
  if (isas.empty()) {
    std::printf("no vectorised logistic on this CPU: nothing to check\n");
    return 0;
  }
  std::printf("checking every finite float on:");
  for (Isa isa : isas) std::printf(" %s", fastnet_isa_name(isa));
  std::printf(" (%d threads", threads);
  if (step > 1) std::printf(", every %" PRIu64 "th block of %zu", step, static_cast<std::size_t>(kBlock));
  std::printf(")\n");
  std::fflush(stdout);
  std::atomic<std::uint64_t> next{0};
  Totals totals;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(next), step, std::cref(isas), std::ref(totals));
  for (std::thread& t : pool) t.join();
  std::printf("finite floats checked: %" PRIu64 "\n", totals.checked);
  std::printf("logistic neither 0 nor 1 for %" PRIu64 " of them, s from %a (%.9g) to %a (%.9g)\n", totals.open_range,
              static_cast<double>(totals.lo), static_cast<double>(totals.lo), static_cast<double>(totals.hi),
              static_cast<double>(totals.hi));
  int status = 0;
  for (Isa isa : isas) {
    const std::uint64_t bad = totals.mismatches[static_cast<int>(isa)];
    std::printf("%-8s %" PRIu64 " mismatches\n", fastnet_isa_name(isa), bad);
    if (bad) status = 1;
  }
  return status;
}
