// Batched evaluation with plain C++ vectors of four floats: the baseline every
// machine runs (SSE2 on x86-64, whatever the compiler makes of it elsewhere).
#include <math.h>
#include <string.h>

#include "fastnet_impl.h"

namespace fastnet_portable {

// Four-lane float operations over a 16-byte GCC vector type, with W lanes and NMAX, that fill the
// kernel table below for machines without a wider instruction set.
struct Simd {
  static constexpr int W = 4;
  static constexpr int NMAX = 6;
  typedef float vf __attribute__((vector_size(16)));
  static vf zero() { return vf{0.0f, 0.0f, 0.0f, 0.0f}; }
  // Going through memcpy lets the pointer have any alignment, which is why loadu can simply reuse
  // load.
  static vf load(const float* p) {
    vf v;
    memcpy(&v, p, sizeof v);
    return v;
  }
  static vf loadu(const float* p) { return load(p); }
  static void store(float* p, vf v) { memcpy(p, &v, sizeof v); }
#if defined(__x86_64__)
  // The "+x" constraint keeps s in an SSE register that addps both reads and overwrites with the
  // lane-wise sum, the same result as the s + p fallback.
  static vf add(vf s, vf p) {
    asm("addps %1, %0" : "+x"(s) : "x"(p));
    return s;
  }
  static vf mul(vf a, vf b) {
    asm("mulps %1, %0" : "+x"(a) : "x"(b));
    return a;
  }
#else
  static vf add(vf s, vf p) { return s + p; }
  static vf mul(vf a, vf b) { return a * b; }
#endif
  static vf bcast(const float* p) { return vf{*p, *p, *p, *p}; }
  static vf mul_bcast(vf a, const float* w) { return mul(a, bcast(w)); }
  // The lanes' raw bits are ORed through an unsigned vector, with memcpy doing the
  // reinterpretation in both directions.
  static vf bit_or(vf a, vf b) {
    typedef unsigned vu __attribute__((vector_size(16)));
    vu x, y;
    memcpy(&x, &a, sizeof x);
    memcpy(&y, &b, sizeof y);
    x |= y;
    memcpy(&a, &x, sizeof a);
    return a;
  }
  // A lane holding -0.0f compares equal to zero, so it does not count as nonzero.
  static bool any_nonzero(vf v) { return v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f || v[3] != 0.0f; }
  static void logistic(float* v, int n);
  static void transpose(const float* in, int nrows, long stride, int ncols, float* dst, long L);
};

#include "fastnet_kernel.h"

// Each value goes through logistic_scalar in turn; there is no vector path here.
void Simd::logistic(float* v, int n) {
  for (int k = 0; k < n; ++k) v[k] = logistic_scalar(v[k]);
}

void Simd::transpose(const float* in, int nrows, long stride, int ncols, float* dst, long L) {
  transpose_plain(in, nrows, stride, ncols, dst, L);
}

// The initialiser is positional, so its order must follow the member order of FastKernels.
constexpr FastKernels kKernels = {Simd::W,    Simd::NMAX,  &evaluate,        &prepare,       &run,
                                  &run_units, &run_sparse, &Simd::transpose, &Simd::logistic};

}  // namespace fastnet_portable

const FastKernels* fastnet_kernels_portable() { return &fastnet_portable::kKernels; }
