// The batched evaluation, written once for every instruction set.
//
// Included by fastnet_portable.cpp, fastnet_avx2.cpp and fastnet_avx512.cpp
// inside a namespace of their own, after they have defined `Simd`:
//   W, NMAX                      floats per vector, most neurons per group
//   vf                           a vector of W floats
//   zero, load, store, bit_or, any_nonzero
//   add(s, p)                    s + p
//   mul_bcast(a, w)              a * (*w in every lane)
//                                Both with the operands in this order: when
//                                two NaNs meet, x86 and ARM return the first
//                                one, so the sign of a NaN result follows
//                                s + a * w as written (the kernels pin the
//                                order; a compiler may otherwise swap them).
//   bcast(p)                     *p in every lane
//   mul(a, b)                    a * b, in this order (see mul_bcast)
//   logistic(float* v, int n)    in place, n a multiple of W
//   transpose(in, nrows, stride, ncols, dst, L)
//                                dst[i * L + r] = in[r * stride + i] for
//                                r < nrows, 0 for nrows <= r < L
// The namespace keeps every function here apart from its twins compiled for
// the other instruction sets. Only intrinsics and C functions are called from
// here, never a standard-library template (see fastnet_impl.h).
//
// Layout. A batch of L = R * W rows is processed at once. Layer values are
// stored transposed, unit-major: act[i * L + r] is unit i of row r, with the
// bias unit (1.0) as the last unit. Each neuron's sum runs over the units in
// increasing order, one vector lane per row:
//   s = 0; for i: s = s + act[i] * w[j][i]   (product rounded, then added)
// exactly as the plain evaluation forms it, lane by lane.

// Scalar logistic, the reference: exp in double precision, result stored as float.
inline float logistic_scalar(float s) { return static_cast<float>(1.0 / (1.0 + exp(-static_cast<double>(s)))); }

// Where a layer's units are read from. Unit k of the list to visit has its
// index (the row of the weights) and the R vectors of its values for the
// batch's rows.
//
// Laid out: the layer's values stored unit-major, L = R * W values a unit,
// aligned (the hidden layers, and input rows laid out batch by batch).
template <int R>
struct LaidOut {
  const float* act;
  const int* list;
  long index(int k) const { return list[k]; }
  const float* values(int k) const { return act + static_cast<long>(list[k]) * R * Simd::W; }
  static typename Simd::vf load(const float* p) { return Simd::load(p); }
};

// Anywhere: each unit's values at its own offset from a base, not aligned
// (input rows that are windows over one sequence: a unit's values for
// consecutive rows are consecutive values of one column of the sequence).
struct Scattered {
  const float* base;
  const FastUnit* units;
  long index(int k) const { return units[k].index; }
  const float* values(int k) const { return base + units[k].offset; }
  static typename Simd::vf load(const float* p) { return Simd::loadu(p); }
};

// N neurons x R vectors of rows over the `len` units of `in`; w: the group's
// (n_in + 1) x N packed weights; out: N x L.
template <int N, int R, class Units>
void neuron_group(Units in, int len, const float* w, float* out) {
  using vf = typename Simd::vf;
  constexpr int W = Simd::W;
  constexpr long L = R * W;
  vf acc[N][R];
#pragma GCC unroll 32
  for (int n = 0; n < N; ++n)
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) acc[n][r] = Simd::zero();
  for (int k = 0; k < len; ++k) {
    const float* a = in.values(k);
    const float* wi = w + in.index(k) * N;
    vf av[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) av[r] = Units::load(a + r * W);
#pragma GCC unroll 32
    for (int n = 0; n < N; ++n)
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r) acc[n][r] = Simd::add(acc[n][r], Simd::mul_bcast(av[r], wi + n));
  }
#pragma GCC unroll 32
  for (int n = 0; n < N; ++n)
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) Simd::store(out + n * L + r * W, acc[n][r]);
}

template <class Units>
using GroupFn = void (*)(Units, int, const float*, float*);

template <int R, class Units, int... N>
struct GroupTable {
  static constexpr GroupFn<Units> fn[] = {&neuron_group<N, R, Units>...};
};

// Kernel for a group of n neurons (1 <= n <= 12).
template <int R, class Units>
GroupFn<Units> group_fn(int n) {
  static_assert(Simd::NMAX <= 12, "group table covers 12 neurons");
  return GroupTable<R, Units, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12>::fn[n - 1];
}

// Fills list with the units of a layer worth visiting when zeros may be
// skipped: those with a nonzero value in some row, and always the bias unit
// n. Returns the list's length.
template <int R>
int nonzero_units(const float* act, int n, int* list) {
  constexpr int W = Simd::W;
  constexpr long L = R * W;
  int len = 0;
  for (int i = 0; i < n; ++i) {
    // The bitwise or of two floats is +-0 only when both are +-0.
    typename Simd::vf v = Simd::load(act + i * L);
    for (int r = 1; r < R; ++r) v = Simd::bit_or(v, Simd::load(act + i * L + r * W));
    if (Simd::any_nonzero(v)) list[len++] = i;
  }
  list[len++] = n;
  return len;
}

// Lays out one batch of nrows rows for the first layer, L = 2W rows when
// nrows > W, else W: x gets the n0 inputs and the bias unit (1.0), each
// L values; list the units that are nonzero in some row, then the bias
// unit. Returns the length of list.
int prepare(const float* in, int nrows, long stride, int n0, float* x, int* list) {
  constexpr int W = Simd::W;
  const long L = nrows > W ? 2 * W : W;
  Simd::transpose(in, nrows, stride, n0, x, L);
  for (long r = 0; r < L; ++r) x[n0 * L + r] = 1.0f;
  return L == 2 * W ? nonzero_units<2>(x, n0, list) : nonzero_units<1>(x, n0, list);
}

// One layer's neurons, group by group, from the units `in` into out
// (n_out x L).
template <int R, class Units>
void layer_groups(const FastLayer& layer, Units in, int len, float* out) {
  constexpr long L = R * Simd::W;
  const float* w = layer.w;
  const int groups = fastnet_group_count(layer.n_out, Simd::NMAX);
  int j0 = 0;
  for (int g = 0; g < groups; ++g) {
    const int size = fastnet_group_size(layer.n_out, Simd::NMAX, g);
    group_fn<R, Units>(size)(in, len, w, out + j0 * L);
    w += static_cast<long>(layer.n_in + 1) * size;
    j0 += size;
  }
}

// A batch of nrows <= R * W rows through every layer, the first layer's
// units read from `first` (its `len` units to visit, increasing, the bias
// unit last).
template <int R, class Units>
void run_batch(const FastNetView& net, Units first, int len, int nrows, float* out, float* buf_a, float* buf_b,
               int* list);

// A batch whose first layer's sums are in buf_a (n_out x L) through the
// logistic and every layer above; buf_b and list are working space.
template <int R>
void upper_layers(const FastNetView& net, int nrows, float* out, float* buf_a, float* buf_b, int* list) {
  constexpr long L = R * Simd::W;
  for (int t = 0;; ++t) {
    const FastLayer& layer = net.layers[t];
    Simd::logistic(buf_a, static_cast<int>(layer.n_out * L));
    const float* act = buf_a;
    float* tmp = buf_a;
    buf_a = buf_b;
    buf_b = tmp;
    if (t + 1 == net.nlay - 1) break;
    for (long r = 0; r < L; ++r) buf_b[layer.n_out * L + r] = 1.0f;
    // Every unit of a hidden layer is visited: a logistic is zero only below
    // -103.9, so looking for zeros costs more than it saves (visiting a zero
    // unit gives the same sum, as products of +-0 are +-0 with finite
    // weights).
    for (int i = 0; i <= layer.n_out; ++i) list[i] = i;
    layer_groups<R>(net.layers[t + 1], LaidOut<R>{act, list}, layer.n_out + 1, buf_a);
  }
  const float* act = buf_b;
  const int n_out = net.layers[net.nlay - 2].n_out;
  for (int r = 0; r < nrows; ++r)
    for (int o = 0; o < n_out; ++o) out[static_cast<long>(r) * n_out + o] = act[o * L + r];
}

template <int R, class Units>
void run_batch(const FastNetView& net, Units first, int len, int nrows, float* out, float* buf_a, float* buf_b,
               int* list) {
  layer_groups<R>(net.layers[0], first, len, buf_a);
  upper_layers<R>(net, nrows, out, buf_a, buf_b, list);
}

// One prepared batch through every layer. nonzero: the units prepare listed
// (used when zeros may be skipped).
template <int R>
void run_laid_out(const FastNetView& net, const float* x, const int* nonzero, int nonzero_len, int nrows, float* out,
                  float* buf_a, float* buf_b, int* list) {
  const int n0 = net.layers[0].n_in;
  const int* units = nonzero;
  int len = nonzero_len;
  if (!net.skip_zeros) {
    for (int i = 0; i <= n0; ++i) list[i] = i;
    units = list;
    len = n0 + 1;
  }
  run_batch<R>(net, LaidOut<R>{x, units}, len, nrows, out, buf_a, buf_b, list);
}

// A prepared batch through the network; scratch: 2 (max_units + 1) 2W
// floats, ints: max_units + 1.
void run(const FastNetView& net, const float* x, const int* nonzero, int len, int nrows, float* out, float* scratch,
         int* ints) {
  constexpr int W = Simd::W;
  float* buf_a = scratch;
  float* buf_b = scratch + static_cast<long>(net.max_units + 1) * 2 * W;
  if (nrows > W)
    run_laid_out<2>(net, x, nonzero, len, nrows, out, buf_a, buf_b, ints);
  else
    run_laid_out<1>(net, x, nonzero, len, nrows, out, buf_a, buf_b, ints);
}

// A batch of windows (see FastKernels::run_units).
void run_units(const FastNetView& net, const float* base, const FastUnit* units, int len, int nrows, float* out,
               float* scratch, int* ints) {
  constexpr int W = Simd::W;
  float* buf_a = scratch;
  float* buf_b = scratch + static_cast<long>(net.max_units + 1) * 2 * W;
  if (nrows > W)
    run_batch<2>(net, Scattered{base, units}, len, nrows, out, buf_a, buf_b, ints);
  else
    run_batch<1>(net, Scattered{base, units}, len, nrows, out, buf_a, buf_b, ints);
}

// The sparse first layer. A row's sums are formed across the neurons, V
// vectors of them at a time: its own entries in order, the products every
// row shares, the bias. Its leading entries of value 1 add the weight
// itself, which is the product's bits; the others are multiplied. Every
// sum starts at +0 and leaves out only products of +-0, which never change
// it (the weights are finite). R rows go side by side, so that R * V sums
// are in flight while each add waits for the one before it.
constexpr int kSparseVectors = Simd::W >= 16 ? 8 : 6;
constexpr int kSparseChains = Simd::W >= 16 ? 12 : 8;

struct SparseRow {
  const int* index;
  const float* value;
  int ones;  // leading entries of value 1
  int n;     // entries
  float* out;
};

constexpr int sparse_rows_for(int v) {
  return kSparseChains / v > 4 ? 4 : kSparseChains / v < 1 ? 1 : kSparseChains / v;
}

template <int V, int R>
void sparse_sums(const float* wt, long P, int j0, const SparseRow* row, const float* products, int nshared,
                 const float* bias) {
  using vf = typename Simd::vf;
  constexpr int W = Simd::W;
  vf acc[R][V];
#pragma GCC unroll 4
  for (int q = 0; q < R; ++q)
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) acc[q][v] = Simd::zero();
  // The leading ones, side by side while every row has them, then row by row.
  int common = row[0].ones;
#pragma GCC unroll 4
  for (int q = 1; q < R; ++q) common = row[q].ones < common ? row[q].ones : common;
  for (int k = 0; k < common; ++k)
#pragma GCC unroll 4
    for (int q = 0; q < R; ++q) {
      const float* w = wt + row[q].index[k] * P + j0;
#pragma GCC unroll 8
      for (int v = 0; v < V; ++v) acc[q][v] = Simd::add(acc[q][v], Simd::load(w + v * W));
    }
#pragma GCC unroll 4
  for (int q = 0; q < R; ++q)
    for (int k = common; k < row[q].ones; ++k) {
      const float* w = wt + row[q].index[k] * P + j0;
#pragma GCC unroll 8
      for (int v = 0; v < V; ++v) acc[q][v] = Simd::add(acc[q][v], Simd::load(w + v * W));
    }
  // The rest, multiplied.
  common = row[0].n - row[0].ones;
#pragma GCC unroll 4
  for (int q = 1; q < R; ++q) common = row[q].n - row[q].ones < common ? row[q].n - row[q].ones : common;
  for (int k = 0; k < common; ++k)
#pragma GCC unroll 4
    for (int q = 0; q < R; ++q) {
      const int e = row[q].ones + k;
      const float* w = wt + row[q].index[e] * P + j0;
      const vf x = Simd::bcast(row[q].value + e);
#pragma GCC unroll 8
      for (int v = 0; v < V; ++v) acc[q][v] = Simd::add(acc[q][v], Simd::mul(x, Simd::load(w + v * W)));
    }
#pragma GCC unroll 4
  for (int q = 0; q < R; ++q)
    for (int e = row[q].ones + common; e < row[q].n; ++e) {
      const float* w = wt + row[q].index[e] * P + j0;
      const vf x = Simd::bcast(row[q].value + e);
#pragma GCC unroll 8
      for (int v = 0; v < V; ++v) acc[q][v] = Simd::add(acc[q][v], Simd::mul(x, Simd::load(w + v * W)));
    }
  // The shared products and the bias, the same for every row.
  for (int k = 0; k < nshared; ++k) {
    const float* p = products + k * P + j0;
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) {
      const vf pv = Simd::load(p + v * W);
#pragma GCC unroll 4
      for (int q = 0; q < R; ++q) acc[q][v] = Simd::add(acc[q][v], pv);
    }
  }
#pragma GCC unroll 8
  for (int v = 0; v < V; ++v) {
    const vf b = Simd::load(bias + j0 + v * W);
#pragma GCC unroll 4
    for (int q = 0; q < R; ++q) acc[q][v] = Simd::add(acc[q][v], b);
  }
#pragma GCC unroll 4
  for (int q = 0; q < R; ++q)
#pragma GCC unroll 8
    for (int v = 0; v < V; ++v) Simd::store(row[q].out + j0 + v * W, acc[q][v]);
}

using SparseFn = void (*)(const float*, long, int, const SparseRow*, const float*, int, const float*);

template <int... V>
struct SparseTable {
  static constexpr SparseFn side_by_side[] = {&sparse_sums<V, sparse_rows_for(V)>...};
  static constexpr SparseFn alone[] = {&sparse_sums<V, 1>...};
};
using SparseFns = SparseTable<1, 2, 3, 4, 5, 6, 7, 8>;
static_assert(kSparseVectors <= 8, "sparse table covers 8 vectors");

// See FastKernels::run_sparse.
void run_sparse(const FastNetView& net, const float* wt, int P, const FastSparseRows& rows, int nrows, float* out,
                float* products, float* rowbuf, float* scratch, int* ints) {
  constexpr int W = Simd::W;
  const FastLayer& first = net.layers[0];
  const int outs = net.layers[net.nlay - 2].n_out;
  // The shared products, once for all rows.
  for (int k = 0; k < rows.nshared; ++k) {
    const typename Simd::vf x = Simd::bcast(rows.shared_value + k);
    const float* w = wt + static_cast<long>(rows.shared[k]) * P;
    for (int j = 0; j < P; j += W)
      Simd::store(products + static_cast<long>(k) * P + j, Simd::mul(x, Simd::load(w + j)));
  }
  const float* bias = wt + static_cast<long>(first.n_in) * P;
  float* buf_a = scratch;
  float* buf_b = scratch + static_cast<long>(net.max_units + 1) * 2 * W;
  SparseRow side[4];
  for (int r0 = 0; r0 < nrows; r0 += 2 * W) {
    const int n = nrows - r0 > 2 * W ? 2 * W : nrows - r0;
    for (int j0 = 0; j0 < P;) {
      const int v = (P - j0) / W < kSparseVectors ? (P - j0) / W : kSparseVectors;
      const int together = sparse_rows_for(v);
      for (int r = 0; r < n;) {
        const int take = n - r >= together ? together : 1;
        for (int q = 0; q < take; ++q) {
          const int at = rows.start[r0 + r + q];
          side[q] = SparseRow{rows.index + at, rows.value + at, rows.ones[r0 + r + q], rows.start[r0 + r + q + 1] - at,
                              rowbuf + static_cast<long>(r + q) * P};
        }
        (take == 1 ? SparseFns::alone : SparseFns::side_by_side)[v - 1](wt, P, j0, side, products, rows.nshared, bias);
        r += take;
      }
      j0 += v * W;
    }
    float* o = out + static_cast<long>(r0) * outs;
    if (n > W) {
      Simd::transpose(rowbuf, n, P, first.n_out, buf_a, 2 * W);
      upper_layers<2>(net, n, o, buf_a, buf_b, ints);
    } else {
      Simd::transpose(rowbuf, n, P, first.n_out, buf_a, W);
      upper_layers<1>(net, n, o, buf_a, buf_b, ints);
    }
  }
}

// Rows in batches of 2W, the last one of W when at most W rows are left;
// scratch: 3 (max_units + 1) 2W floats, ints: 2 (max_units + 1).
void evaluate(const FastNetView& net, const float* in, int rows, long stride, float* out, float* scratch, int* ints) {
  constexpr int W = Simd::W;
  const int n0 = net.layers[0].n_in;
  const int n_out = net.layers[net.nlay - 2].n_out;
  float* x = scratch + 2 * static_cast<long>(net.max_units + 1) * 2 * W;
  int* nonzero = ints + net.max_units + 1;
  for (int r = 0; r < rows;) {
    const int n = rows - r > 2 * W ? 2 * W : rows - r;
    const int len = prepare(in + r * stride, n, stride, n0, x, nonzero);
    run(net, x, nonzero, len, n, out + static_cast<long>(r) * n_out, scratch, ints);
    r += n;
  }
}

// Plain transposition, for instruction sets without a faster one.
inline void transpose_plain(const float* in, int nrows, long stride, int ncols, float* dst, long L) {
  for (int i = 0; i < ncols; ++i) {
    float* d = dst + i * L;
    for (int r = 0; r < nrows; ++r) d[r] = in[r * stride + i];
    for (long r = nrows; r < L; ++r) d[r] = 0.0f;
  }
}

// The vectorised logistic, for instruction sets with fused multiply-add and
// a double vector type `Dbl` (DW lanes):
//   kTableLog2        T: the exponential uses a table of 2^T powers of 2^(1/2^T)
//                     (T = 3 or 4)
//   kCoreVectors      vectors computed step by step together (as many as
//                     the registers hold without spilling much)
//   load_cvt, cvt_store, set1, add, min,
//   fma(a, b, c) = a * b + c, fnmsub(a, b, c) = -(a * b) - c,
//   scale(kd)         2^(k / 2^T) for kd = k + 0x1.8p52, from kExp2Table<T>
//   recip(d)          1 / d for 1 <= d < 2^125, correctly rounded
//   mask, near(q)     lanes whose q lies within kGuard double ulps of a
//                     rounding boundary of float;
//   bad(s, q)         those and the lanes with s not >= -86: the lanes to
//                     redo with the scalar logistic; either(a, b), none(m),
//                     bits(m) (one bit per lane)
//   vi, tail(q)       per lane, a number that is at most 2 kGuard exactly when
//                     q is that near a boundary; umin(a, b), any_near(t)
//   any_out(v, n)     some float of v[0..n) is below -86, above 50 (a few
//                     values within rounding of 50 may pass) or NaN (n a
//                     multiple of 2 DW)
//
// Error bound. e = exp(-s) is computed as 2^(k/2^T) p(r), -s = k ln2 / 2^T
// + r, with k the integer nearest to -s 2^T / ln2 (a rounded constant moves
// it by far less than 2^-20 of the half step, so |r| <= (1 + 2^-20) ln2 /
// 2^(T+1)), and p the polynomial below (minimax, constant term 1): its
// relative error against exp(r) on that interval is below 2^-38.5 (T = 4,
// degree 4) or 2^-41.3 (T = 3, degree 5), checked at 40,000 points with the
// coefficients as rounded. Horner's rule adds below 2^-52 (every rounding but
// the last is scaled by |r| < 2^-5); r is reduced with one rounded constant
// for ln2 / 2^T, off by 2^-53 relative, which moves r by at most 2^-46.5
// (|k| < 2^11 for T = 4, < 2^10 for T = 3, as |s| <= 86), and rounded once
// (2^-59); the table entry is rounded (2^-53), the exponent added exactly.
// d = 1 + e is rounded once and has at most the relative error of e plus
// 2^-53; the division adds 2^-53. So q = 1 / (1 + e) is within 2^-38.5
// (T = 4) or 2^-41.3 (T = 3) relative of the true value. The reference,
// with the C library's exp within one ulp and two more roundings, is within
// 2^-51. The two values of q, doubles in [2^m, 2^(m+1)) with an ulp of
// 2^(m-52), are thus within 2^(53-38.4) < 2^14.6 ulps of each other (2^11.8
// for T = 3) and give the same float unless a boundary between two floats
// (their midpoint) lies within kGuard = 2^16 ulps of our q. Such lanes (a share of 2 kGuard / 2^29, about
// 1 in 4,000), and those outside the range where q is a normal float (s <
// -86, or NaN), take the scalar logistic. For s >= 50 both give exactly 1.0,
// so s is clamped there; a layer whose values all lie in -86..50 needs no
// clamp and is checked for boundaries only.
// An exhaustive check over every float (bench/logistic_exhaustive.cpp)
// confirms the results.
inline constexpr long kGuard = 1L << 16;

// 2^(j/16), j = 0..15, rounded to double.
inline constexpr double kExp2Values[16] = {
    0x1.0000000000000p+0, 0x1.0b5586cf9890fp+0, 0x1.172b83c7d517bp+0, 0x1.2387a6e756238p+0,
    0x1.306fe0a31b715p+0, 0x1.3dea64c123422p+0, 0x1.4bfdad5362a27p+0, 0x1.5ab07dd485429p+0,
    0x1.6a09e667f3bcdp+0, 0x1.7a11473eb0187p+0, 0x1.8ace5422aa0dbp+0, 0x1.9c49182a3f090p+0,
    0x1.ae89f995ad3adp+0, 0x1.c199bdd85529cp+0, 0x1.d5818dcfba487p+0, 0x1.ea4afa2a490dap+0};

// Bit patterns of 2^(j/2^T), j < 2^T, less j << (52 - T): adding the shifted
// index k << (52 - T) then both removes j = k mod 2^T from the mantissa field
// and adds k >> T to the exponent.
struct Exp2Table {
  long long bits[16];
};

template <int T>
constexpr Exp2Table make_exp2_table() {
  Exp2Table t{};
  for (int j = 0; j < (1 << T); ++j)
    t.bits[j] = __builtin_bit_cast(long long, kExp2Values[j << (4 - T)]) - (static_cast<long long>(j) << (52 - T));
  return t;
}

template <int T>
alignas(64) inline constexpr Exp2Table kExp2Table = make_exp2_table<T>();

// p(r) = 1 + c[0] r + c[1] r^2 + ..., close to exp(r) for |r| <= ln2 / 2^(T+1).
template <int T>
struct ExpPoly;
template <>
struct ExpPoly<4> {
  static constexpr int kDegree = 4;
  static constexpr double c[kDegree] = {0x1.fffffffb1744ap-1, 0x1.00000002d8d04p-1, 0x1.5557e4b3d19b8p-3,
                                        0x1.5554c33984eebp-5};
};
template <>
struct ExpPoly<3> {
  static constexpr int kDegree = 5;
  static constexpr double c[kDegree] = {0x1.fffffffffd83fp-1, 0x1.ffffffdbcd9fcp-2, 0x1.555555a7560d6p-3,
                                        0x1.555cf1a10a655p-5, 0x1.110b5f5d6e1d2p-7};
};

// x: U vectors of s on entry, q = 1 / (1 + exp(-s)) in double on return, for
// s >= -86 (see above); other lanes get some value, never a trap, and are
// redone by the caller. Values above 50 are clamped there unless the caller
// knows there are none. Each step is taken for all U vectors before the next,
// so that the processor always has independent work at hand.
template <class Dbl, int U, bool kClamp>
[[gnu::always_inline]] inline void logistic_core(typename Dbl::vd* x) {
  using vd = typename Dbl::vd;
  constexpr int T = Dbl::kTableLog2;
  using Poly = ExpPoly<T>;
  constexpr double kInvLn2 = 0x1.71547652b82fep0;
  constexpr double kShift = 0x1.8p52;
  constexpr double kLn2 = 0x1.62e42fefa39efp-1;
  constexpr double kStep = 1.0 / (1 << T);
  const vd one = Dbl::set1(1.0);
  vd kd[U], scale[U], p[U];
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    if (kClamp) x[u] = Dbl::min(x[u], Dbl::set1(50.0));                         // NaN becomes 50
    kd[u] = Dbl::fma(x[u], Dbl::set1(-kInvLn2 * (1 << T)), Dbl::set1(kShift));  // k + kShift, k = round(-s 2^T / ln2)
  }
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    scale[u] = Dbl::scale(kd[u]);
    kd[u] = Dbl::add(kd[u], Dbl::set1(-kShift));
    x[u] = Dbl::fnmsub(kd[u], Dbl::set1(kLn2 * kStep), x[u]);  // r = -s - k ln2 / 2^T
    p[u] = Dbl::set1(Poly::c[Poly::kDegree - 1]);
  }
#pragma GCC unroll 8
  for (int m = Poly::kDegree - 2; m >= 0; --m)
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) p[u] = Dbl::fma(p[u], x[u], Dbl::set1(Poly::c[m]));
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) p[u] = Dbl::fma(p[u], x[u], one);
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) x[u] = Dbl::recip(Dbl::fma(p[u], scale[u], one));
}

// v[i] = logistic_scalar(orig[i]) for every bit i set in lanes. Rare, so
// kept out of line.
[[gnu::noinline]] inline void logistic_fix_lanes(float* v, const float* orig, unsigned long long lanes) {
  for (; lanes != 0; lanes &= lanes - 1) {
    const int i = __builtin_ctzll(lanes);
    v[i] = logistic_scalar(orig[i]);
  }
}

// U vectors side by side. kInRange: the caller knows every value lies in
// -86..50, so only the boundaries are checked, the smallest tail of the U
// vectors at once. When some lane is to be redone, the values of all U
// vectors are set aside, q stored, and the lanes marked redone from them.
template <class Dbl, int U, bool kInRange>
[[gnu::always_inline]] inline void logistic_step(float* v) {
  using vd = typename Dbl::vd;
  using mask = typename Dbl::mask;
  constexpr int DW = Dbl::DW;
  static_assert(U * DW <= 64, "one bit per lane");
  vd q[U];
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) q[u] = Dbl::load_cvt(v + u * DW);
  mask bad[U];
  bool redo;
  if constexpr (kInRange) {
    constexpr int C = U < Dbl::kCoreVectors ? U : Dbl::kCoreVectors;
#pragma GCC unroll 8
    for (int u = 0; u < U; u += C) logistic_core<Dbl, C, false>(q + u);
    typename Dbl::vi t = Dbl::tail(q[0]);
#pragma GCC unroll 8
    for (int u = 1; u < U; ++u) t = Dbl::umin(t, Dbl::tail(q[u]));
    redo = Dbl::any_near(t);
    if (redo)
      for (int u = 0; u < U; ++u) bad[u] = Dbl::near(q[u]);
  } else {
    vd s[U];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) s[u] = q[u];
    logistic_core<Dbl, U, true>(q);
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) bad[u] = Dbl::bad(s[u], q[u]);
    mask any = bad[0];
#pragma GCC unroll 8
    for (int u = 1; u < U; ++u) any = Dbl::either(any, bad[u]);
    redo = !Dbl::none(any);
  }
  if (redo) {
    float orig[U * DW];
    for (int i = 0; i < U * DW; ++i) orig[i] = v[i];
    unsigned long long lanes = 0;
    for (int u = 0; u < U; ++u) lanes |= static_cast<unsigned long long>(Dbl::bits(bad[u])) << (u * DW);
    for (int u = 0; u < U; ++u) Dbl::cvt_store(v + u * DW, q[u]);
    logistic_fix_lanes(v, orig, lanes);
    return;
  }
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) Dbl::cvt_store(v + u * DW, q[u]);
}

template <class Dbl>
void logistic_vector(float* v, int n) {
  constexpr int DW = Dbl::DW;
  int k = 0;
  if (Dbl::any_out(v, n)) {
    for (; k + 4 * DW <= n; k += 4 * DW) logistic_step<Dbl, 4, false>(v + k);
    for (; k < n; k += DW) logistic_step<Dbl, 1, false>(v + k);
  } else {
    for (; k + 8 * DW <= n; k += 8 * DW) logistic_step<Dbl, 8, true>(v + k);
    for (; k + 4 * DW <= n; k += 4 * DW) logistic_step<Dbl, 4, true>(v + k);
    for (; k < n; k += DW) logistic_step<Dbl, 1, true>(v + k);
  }
}
