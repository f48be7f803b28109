// Batched evaluation with AVX-512 (sixteen floats per vector). Compiled with
// -mavx512f -mavx512dq -mavx2 -mfma; called only on CPUs that have them.
#include "fastnet_impl.h"

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 reports the deliberately undefined pass-through operand inside its
// own AVX-512 intrinsics as maybe uninitialized (a known false positive).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#include <math.h>

namespace fastnet_avx512 {

// Eight doubles; fused multiply-add is used only inside the exponential.
struct Dbl {
  static constexpr int DW = 8;
  static constexpr int kCoreVectors = 4;
  static constexpr int kTableLog2 = 4;
  using vd = __m512d;
  static vd load_cvt(const float* p) { return _mm512_cvtps_pd(_mm256_load_ps(p)); }
  static void cvt_store(float* p, vd v) { _mm256_store_ps(p, _mm512_cvtpd_ps(v)); }
  static vd set1(double x) { return _mm512_set1_pd(x); }
  static vd add(vd a, vd b) { return _mm512_add_pd(a, b); }
  static vd min(vd a, vd b) { return _mm512_min_pd(a, b); }
  static vd fma(vd a, vd b, vd c) { return _mm512_fmadd_pd(a, b, c); }
  static vd fnmsub(vd a, vd b, vd c) { return _mm512_fnmsub_pd(a, b, c); }
  static vd scale(vd kd);
  // A division: on AMD Zen 5 it runs beside the multiply-adds and beats the
  // 14-bit estimate refined by three of them (y (1 + t + t^2), t = 1 - d y).
  static vd recip(vd d) { return _mm512_div_pd(set1(1.0), d); }
  using mask = __mmask8;
  static mask near(vd q);
  static mask bad(vd s, vd q);
  static mask either(mask a, mask b) { return _kor_mask8(a, b); }
  static bool none(mask m) { return _kortestz_mask8_u8(m, m) != 0; }
  static unsigned bits(mask m) { return m; }
  using vi = __m512i;
  static vi tail(vd q);
  static vi umin(vi a, vi b) { return _mm512_min_epu64(a, b); }
  static bool any_near(vi t);
  static bool any_out(const float* v, int n);
};

struct Simd {
  static constexpr int W = 16;
  static constexpr int NMAX = 12;
  using vf = __m512;
  static vf zero() { return _mm512_setzero_ps(); }
  static vf load(const float* p) { return _mm512_load_ps(p); }
  static vf loadu(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, vf v) { _mm512_store_ps(p, v); }
  static vf add(vf s, vf p) {
    asm("vaddps %1, %0, %0" : "+v"(s) : "v"(p));
    return s;
  }
  static vf bcast(const float* p) { return _mm512_set1_ps(*p); }
  static vf mul(vf a, vf b) {
    vf r;
    asm("vmulps %2, %1, %0" : "=v"(r) : "v"(a), "v"(b));
    return r;
  }
  static vf mul_bcast(vf a, const float* w) { return mul(a, bcast(w)); }
  static vf bit_or(vf a, vf b) { return _mm512_or_ps(a, b); }
  static bool any_nonzero(vf v) { return _mm512_cmp_ps_mask(v, zero(), _CMP_NEQ_UQ) != 0; }
  static void logistic(float* v, int n);
  static void transpose(const float* in, int nrows, long stride, int ncols, float* dst, long L);
};

#include "fastnet_kernel.h"

inline Dbl::vi Dbl::tail(vd q) {
  return _mm512_and_si512(_mm512_add_epi64(_mm512_castpd_si512(q), _mm512_set1_epi64(kGuard - (1L << 28))),
                          _mm512_set1_epi64((1L << 29) - 1));
}

inline bool Dbl::any_near(vi t) { return _mm512_cmple_epu64_mask(t, _mm512_set1_epi64(2 * kGuard)) != 0; }

inline Dbl::vd Dbl::scale(vd kd) {
  const __m512i lo = _mm512_load_si512(kExp2Table<kTableLog2>.bits);
  const __m512i hi = _mm512_load_si512(kExp2Table<kTableLog2>.bits + 8);
  const __m512i k = _mm512_castpd_si512(kd);
  const __m512i t = _mm512_permutex2var_epi64(lo, k, hi);  // entry k & 15
  return _mm512_castsi512_pd(_mm512_add_epi64(t, _mm512_slli_epi64(k, 52 - kTableLog2)));
}

// (low 29 bits of q - 2^28 + kGuard) mod 2^29 <= 2 kGuard: near a float midpoint.
inline Dbl::mask Dbl::near(vd q) { return _mm512_cmple_epu64_mask(tail(q), _mm512_set1_epi64(2 * kGuard)); }

inline Dbl::mask Dbl::bad(vd s, vd q) {
  return _kor_mask8(_mm512_cmp_pd_mask(s, _mm512_set1_pd(-86.0), _CMP_NGE_UQ), near(q));
}

// |s + 18| <= 68 is -86 <= s <= 50 (s + 18 is exact near -86; near 50 it
// may round down onto 68, which lets through values the computation handles
// as well). The largest |s + 18| as an unsigned integer, NaN above all.
inline bool Dbl::any_out(const float* v, int n) {
  const __m512 c = _mm512_set1_ps(18.0f);
  const __m512i abs_mask = _mm512_set1_epi32(0x7fffffff);
  __m512i hi0 = _mm512_setzero_si512(), hi1 = _mm512_setzero_si512();
  int k = 0;
  for (; k + 32 <= n; k += 32) {
    hi0 = _mm512_max_epu32(hi0,
                           _mm512_and_si512(_mm512_castps_si512(_mm512_add_ps(_mm512_load_ps(v + k), c)), abs_mask));
    hi1 = _mm512_max_epu32(
        hi1, _mm512_and_si512(_mm512_castps_si512(_mm512_add_ps(_mm512_load_ps(v + k + 16), c)), abs_mask));
  }
  for (; k < n; k += 16)
    hi0 = _mm512_max_epu32(hi0,
                           _mm512_and_si512(_mm512_castps_si512(_mm512_add_ps(_mm512_load_ps(v + k), c)), abs_mask));
  const __m512i hi = _mm512_max_epu32(hi0, hi1);
  return _mm512_cmpgt_epu32_mask(hi, _mm512_castps_si512(_mm512_set1_ps(68.0f))) != 0;
}

void Simd::logistic(float* v, int n) { logistic_vector<Dbl>(v, n); }

namespace {

inline __m512 unpacklo_pd(__m512 a, __m512 b) {
  return _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(a), _mm512_castps_pd(b)));
}
inline __m512 unpackhi_pd(__m512 a, __m512 b) {
  return _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(a), _mm512_castps_pd(b)));
}

// Transposes the 16 x 16 block r in place: r[k] becomes column k.
inline void transpose16(__m512 r[16]) {
  __m512 t[16];
  for (int k = 0; k < 16; k += 2) {
    t[k] = _mm512_unpacklo_ps(r[k], r[k + 1]);
    t[k + 1] = _mm512_unpackhi_ps(r[k], r[k + 1]);
  }
  for (int k = 0; k < 16; k += 4) {
    r[k] = unpacklo_pd(t[k], t[k + 2]);
    r[k + 1] = unpackhi_pd(t[k], t[k + 2]);
    r[k + 2] = unpacklo_pd(t[k + 1], t[k + 3]);
    r[k + 3] = unpackhi_pd(t[k + 1], t[k + 3]);
  }
  for (int h = 0; h < 16; h += 8)
    for (int k = 0; k < 4; ++k) {
      t[h + k] = _mm512_shuffle_f32x4(r[h + k], r[h + k + 4], 0x88);
      t[h + k + 4] = _mm512_shuffle_f32x4(r[h + k], r[h + k + 4], 0xdd);
    }
  for (int k = 0; k < 8; ++k) {
    r[k] = _mm512_shuffle_f32x4(t[k], t[k + 8], 0x88);
    r[k + 8] = _mm512_shuffle_f32x4(t[k], t[k + 8], 0xdd);
  }
}

}  // namespace

// In-lane 4 x 4 transposition: in every 128-bit lane, x[j] holds row j of
// a 4 x 4 block; afterwards x[n] holds its column n.
inline void transpose4_lanes(__m512 x[4]) {
  const __m512 t0 = _mm512_unpacklo_ps(x[0], x[1]);
  const __m512 t1 = _mm512_unpackhi_ps(x[0], x[1]);
  const __m512 t2 = _mm512_unpacklo_ps(x[2], x[3]);
  const __m512 t3 = _mm512_unpackhi_ps(x[2], x[3]);
  x[0] = unpacklo_pd(t0, t2);
  x[1] = unpackhi_pd(t0, t2);
  x[2] = unpacklo_pd(t1, t3);
  x[3] = unpackhi_pd(t1, t3);
}

// A full 16 x 16 block: lane i of x[j] is read as 4 values of row 4i + j, so
// the loads do half the work and one in-lane stage of shuffles the rest.
inline void transpose_full(const float* in, long stride, float* dst, long L) {
  for (int m = 0; m < 4; ++m) {
    __m512 x[4];
    for (int j = 0; j < 4; ++j) {
      const float* p = in + j * stride + 4 * m;
      __m512 v = _mm512_castps128_ps512(_mm_loadu_ps(p));
      v = _mm512_insertf32x4(v, _mm_loadu_ps(p + 4 * stride), 1);
      v = _mm512_insertf32x4(v, _mm_loadu_ps(p + 8 * stride), 2);
      x[j] = _mm512_insertf32x4(v, _mm_loadu_ps(p + 12 * stride), 3);
    }
    transpose4_lanes(x);
    for (int n = 0; n < 4; ++n) _mm512_store_ps(dst + (4 * m + n) * L, x[n]);
  }
}

// 16 x 16 blocks through registers; a partial block at the edges is read
// with masked loads, so nothing past a row's ncols values is touched.
void Simd::transpose(const float* in, int nrows, long stride, int ncols, float* dst, long L) {
  for (long rb = 0; rb < L; rb += 16) {
    const long rows_here = nrows - rb < 0 ? 0 : nrows - rb < 16 ? nrows - rb : 16;
    for (int c0 = 0; c0 < ncols; c0 += 16) {
      const int cols = ncols - c0 < 16 ? ncols - c0 : 16;
      if (rows_here == 16 && cols == 16) {
        // Sixteen rows are read side by side, more streams than the hardware
        // prefetcher follows: fetch the block after next ahead of time.
        if (c0 + 48 <= ncols)
          for (long k = 0; k < 16; ++k)
            _mm_prefetch(reinterpret_cast<const char*>(in + (rb + k) * stride + c0 + 32), _MM_HINT_T0);
        transpose_full(in + rb * stride + c0, stride, dst + c0 * L + rb, L);
        continue;
      }
      const __mmask16 m = static_cast<__mmask16>((1u << cols) - 1u);
      __m512 r[16];
      for (long k = 0; k < 16; ++k)
        r[k] = k < rows_here ? _mm512_maskz_loadu_ps(m, in + (rb + k) * stride + c0) : _mm512_setzero_ps();
      transpose16(r);
      for (int k = 0; k < cols; ++k) _mm512_store_ps(dst + (c0 + k) * L + rb, r[k]);
    }
  }
}

constexpr FastKernels kKernels = {Simd::W,    Simd::NMAX,  &evaluate,        &prepare,       &run,
                                  &run_units, &run_sparse, &Simd::transpose, &Simd::logistic};

}  // namespace fastnet_avx512

const FastKernels* fastnet_kernels_avx512() { return &fastnet_avx512::kKernels; }

#else

const FastKernels* fastnet_kernels_avx512() { return nullptr; }

#endif
