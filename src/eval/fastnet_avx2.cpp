// Batched evaluation with AVX2 and FMA (eight floats per vector). Compiled
// with -mavx2 -mfma; called only on CPUs that have both.
#include "fastnet_impl.h"

#if defined(__x86_64__)
#include <immintrin.h>
#include <math.h>

namespace fastnet_avx2 {

// Four doubles; fused multiply-add is used only inside the exponential.
struct Dbl {
  static constexpr int DW = 4;
  static constexpr int kCoreVectors = 2;
  static constexpr int kTableLog2 = 3;
  using vd = __m256d;
  static vd load_cvt(const float* p) { return _mm256_cvtps_pd(_mm_load_ps(p)); }
  static void cvt_store(float* p, vd v) { _mm_store_ps(p, _mm256_cvtpd_ps(v)); }
  static vd set1(double x) { return _mm256_set1_pd(x); }
  static vd add(vd a, vd b) { return _mm256_add_pd(a, b); }
  static vd min(vd a, vd b) { return _mm256_min_pd(a, b); }
  static vd fma(vd a, vd b, vd c) { return _mm256_fmadd_pd(a, b, c); }
  static vd fnmsub(vd a, vd b, vd c) { return _mm256_fnmsub_pd(a, b, c); }
  static vd scale(vd kd);
  static vd recip(vd d) { return _mm256_div_pd(set1(1.0), d); }
  using mask = __m256d;  // all ones in a bad lane
  static mask near(vd q);
  static mask bad(vd s, vd q);
  static mask either(mask a, mask b) { return _mm256_or_pd(a, b); }
  static bool none(mask m) { return _mm256_testz_pd(m, m) != 0; }
  static unsigned bits(mask m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
  using vi = __m256i;  // tails are below 2^29: the high halves are 0, so
                       // 32-bit minima and signed comparisons do
  static vi tail(vd q);
  static vi umin(vi a, vi b) { return _mm256_min_epu32(a, b); }
  static bool any_near(vi t);
  static bool any_out(const float* v, int n);
};

struct Simd {
  static constexpr int W = 8;
  static constexpr int NMAX = 6;
  using vf = __m256;
  static vf zero() { return _mm256_setzero_ps(); }
  static vf load(const float* p) { return _mm256_load_ps(p); }
  static vf loadu(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, vf v) { _mm256_store_ps(p, v); }
  static vf add(vf s, vf p) {
    asm("vaddps %1, %0, %0" : "+x"(s) : "x"(p));
    return s;
  }
  static vf bcast(const float* p) { return _mm256_set1_ps(*p); }
  static vf mul(vf a, vf b) {
    vf r;
    asm("vmulps %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
  }
  static vf mul_bcast(vf a, const float* w) { return mul(a, bcast(w)); }
  static vf bit_or(vf a, vf b) { return _mm256_or_ps(a, b); }
  static bool any_nonzero(vf v) { return _mm256_movemask_ps(_mm256_cmp_ps(v, zero(), _CMP_NEQ_UQ)) != 0; }
  static void logistic(float* v, int n);
  static void transpose(const float* in, int nrows, long stride, int ncols, float* dst, long L);
};

#include "fastnet_kernel.h"

inline Dbl::vi Dbl::tail(vd q) {
  return _mm256_and_si256(_mm256_add_epi64(_mm256_castpd_si256(q), _mm256_set1_epi64x(kGuard - (1L << 28))),
                          _mm256_set1_epi64x((1L << 29) - 1));
}

inline bool Dbl::any_near(vi t) {
  const __m256i within = _mm256_cmpgt_epi64(_mm256_set1_epi64x(2 * kGuard + 1), t);
  return _mm256_testz_si256(within, within) == 0;
}

// Eight table entries in two registers of four: both are permuted by the
// 32-bit halves 2j, 2j + 1 (only their low three bits count, so 2k and
// 2k + 1 do), then bit 2 of k picks one.
inline Dbl::vd Dbl::scale(vd kd) {
  const __m256i* table = reinterpret_cast<const __m256i*>(kExp2Table<kTableLog2>.bits);
  const __m256i k = _mm256_castpd_si256(kd);
  const __m256i kk = _mm256_slli_epi32(_mm256_shuffle_epi32(k, 0xa0), 1);  // 2k in both halves
  const __m256i idx = _mm256_or_si256(kk, _mm256_set1_epi64x(1LL << 32));
  const __m256d lo = _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_load_si256(table), idx));
  const __m256d hi = _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_load_si256(table + 1), idx));
  const __m256i t = _mm256_castpd_si256(_mm256_blendv_pd(lo, hi, _mm256_castsi256_pd(_mm256_slli_epi64(k, 61))));
  return _mm256_castsi256_pd(_mm256_add_epi64(t, _mm256_slli_epi64(k, 52 - kTableLog2)));
}

inline Dbl::mask Dbl::near(vd q) {
  return _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(2 * kGuard + 1), tail(q)));
}

inline Dbl::mask Dbl::bad(vd s, vd q) {
  return _mm256_or_pd(_mm256_cmp_pd(s, _mm256_set1_pd(-86.0), _CMP_NGE_UQ), near(q));
}

// |s + 18| <= 68 is -86 <= s <= 50 (s + 18 is exact near -86; near 50 it
// may round down onto 68, which lets through values the computation handles
// as well). The largest |s + 18| as an unsigned integer, NaN above all.
inline bool Dbl::any_out(const float* v, int n) {
  const __m256 c = _mm256_set1_ps(18.0f);
  const __m256i abs_mask = _mm256_set1_epi32(0x7fffffff);
  __m256i hi = _mm256_setzero_si256();
  for (int k = 0; k < n; k += 8)
    hi = _mm256_max_epu32(hi, _mm256_and_si256(_mm256_castps_si256(_mm256_add_ps(_mm256_load_ps(v + k), c)), abs_mask));
  const __m256i limit = _mm256_castps_si256(_mm256_set1_ps(68.0f));
  // hi > limit as unsigned: max(hi, limit + 1) == hi
  const __m256i above = _mm256_cmpeq_epi32(_mm256_max_epu32(hi, _mm256_add_epi32(limit, _mm256_set1_epi32(1))), hi);
  return _mm256_movemask_epi8(above) != 0;
}

void Simd::logistic(float* v, int n) { logistic_vector<Dbl>(v, n); }

// 8 x 8 blocks through registers; the edges of the batch the plain way.
void Simd::transpose(const float* in, int nrows, long stride, int ncols, float* dst, long L) {
  const int full_cols = ncols / 8 * 8;
  for (long rb = 0; rb < L; rb += 8) {
    if (nrows - rb < 8) {
      const int rows_here = nrows - rb < 0 ? 0 : static_cast<int>(nrows - rb);
      for (int i = 0; i < ncols; ++i) {
        for (int r = 0; r < rows_here; ++r) dst[i * L + rb + r] = in[(rb + r) * stride + i];
        for (int r = rows_here; r < 8; ++r) dst[i * L + rb + r] = 0.0f;
      }
      continue;
    }
    const float* p = in + rb * stride;
    for (int c0 = 0; c0 < full_cols; c0 += 8) {
      __m256 r[8];
      for (int k = 0; k < 8; ++k) r[k] = _mm256_loadu_ps(p + k * stride + c0);
      __m256 t[8];
      for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
      }
      for (int h = 0; h < 8; h += 4) {
        r[h] = _mm256_shuffle_ps(t[h], t[h + 2], _MM_SHUFFLE(1, 0, 1, 0));
        r[h + 1] = _mm256_shuffle_ps(t[h], t[h + 2], _MM_SHUFFLE(3, 2, 3, 2));
        r[h + 2] = _mm256_shuffle_ps(t[h + 1], t[h + 3], _MM_SHUFFLE(1, 0, 1, 0));
        r[h + 3] = _mm256_shuffle_ps(t[h + 1], t[h + 3], _MM_SHUFFLE(3, 2, 3, 2));
      }
      for (int k = 0; k < 4; ++k) {
        _mm256_store_ps(dst + (c0 + k) * L + rb, _mm256_permute2f128_ps(r[k], r[k + 4], 0x20));
        _mm256_store_ps(dst + (c0 + k + 4) * L + rb, _mm256_permute2f128_ps(r[k], r[k + 4], 0x31));
      }
    }
    for (int i = full_cols; i < ncols; ++i)
      for (int r = 0; r < 8; ++r) dst[i * L + rb + r] = p[r * stride + i];
  }
}

constexpr FastKernels kKernels = {Simd::W,    Simd::NMAX,  &evaluate,        &prepare,       &run,
                                  &run_units, &run_sparse, &Simd::transpose, &Simd::logistic};

}  // namespace fastnet_avx2

const FastKernels* fastnet_kernels_avx2() { return &fastnet_avx2::kKernels; }

#else

const FastKernels* fastnet_kernels_avx2() { return nullptr; }

#endif
