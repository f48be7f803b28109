#include "ensemble.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Four floats; every operation on them is the float operation on each lane,
// rounded as the scalar one is (no fused multiply-add: the build turns
// contraction off).
using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));

F4 load4(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store4(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }

float deviation(float variance) {
  return variance > 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(variance))) : 0.0f;
}

// The deviations of four variances: the square root in double of those
// above 0 (NaN is not), rounded to float; 0 for the others.
F4 deviation4(F4 variance) {
  const I4 positive = variance > F4{0.0f, 0.0f, 0.0f, 0.0f};
#if defined(__SSE2__)
  const __m128 v = std::bit_cast<__m128>(variance);
  const __m128d lo = _mm_sqrt_pd(_mm_cvtps_pd(v));
  const __m128d hi = _mm_sqrt_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)));
  const F4 root = std::bit_cast<F4>(_mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
  return std::bit_cast<F4>(std::bit_cast<I4>(root) & positive);
#else
  F4 d;
  for (int k = 0; k < 4; ++k) d[k] = deviation(variance[k]);
  return d;
#endif
}

// Calls f(first, count) for each run of consecutive residues in `rows`
// (increasing): count residues from rows[first] on.
template <class F>
void for_each_run(std::span<const int> rows, F f) {
  // Increasing rows that span as many residues as there are rows are one
  // run: the usual block, found without a look at every row.
  if (!rows.empty() && static_cast<std::size_t>(rows.back() - rows.front()) == rows.size() - 1) {
    f(0, rows.size());
    return;
  }
  std::size_t b = 0;
  while (b < rows.size()) {
    std::size_t e = b + 1;
    while (e < rows.size() && rows[e] == rows[e - 1] + 1) ++e;
    f(b, e - b);
    b = e;
  }
}

}  // namespace

void ensemble_add(std::span<float> sum, std::span<float> sq, std::span<const float> y, float w) {
  const std::size_t n = y.size();
  float* s = sum.data();
  float* q = sq.data();
  const float* v = y.data();
  const F4 w4 = {w, w, w, w};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const F4 y4 = load4(v + i);
    store4(s + i, load4(s + i) + y4 * w4);
    store4(q + i, load4(q + i) + w4 * ((y4 * y4) * w4));
  }
  for (; i < n; ++i) {
    s[i] = s[i] + v[i] * w;
    q[i] = q[i] + w * ((v[i] * v[i]) * w);
  }
}

void ensemble_add_rows(float* sum, float* sq, const float* y, std::span<const int> rows, std::size_t K, float w) {
  for_each_run(rows, [&](std::size_t b, std::size_t count) {
    const std::size_t at = static_cast<std::size_t>(rows[b]) * K;
    const std::size_t n = count * K;
    ensemble_add(std::span<float>(sum + at, n), std::span<float>(sq + at, n), std::span<const float>(y + b * K, n), w);
  });
}

void ensemble_finish(float* sum, const float* sq, float* sdev, std::size_t n, float W) {
  if (!(W > 0.0f)) {
    for (std::size_t i = 0; i < n; ++i) sum[i] = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sdev[i] = 0.0f;
    return;
  }
  const F4 w4 = {W, W, W, W};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const F4 mean = load4(sum + i) / w4;
    const F4 second = load4(sq + i) / w4;
    store4(sum + i, mean);
    store4(sdev + i, deviation4(second - mean * mean));
  }
  for (; i < n; ++i) {
    const float mean = sum[i] / W;
    const float second = sq[i] / W;
    sum[i] = mean;
    sdev[i] = deviation(second - mean * mean);
  }
}

void ensemble_finish_rows(float* sum, float* sq, std::span<const int> rows, std::size_t K, float W) {
  for_each_run(rows, [&](std::size_t b, std::size_t count) {
    const std::size_t at = static_cast<std::size_t>(rows[b]) * K;
    ensemble_finish(sum + at, sq + at, sq + at, count * K, W);
  });
}
