/*
 * Numeric helpers over plain int and float lists and index-ranged vectors: sums, extremes, means,
 * correlation, least squares, ROC area, normal draws, shuffles, a heap sort, rounding and small
 * 3-D geometry. Plain lists are passed as a first-element pointer and a count n. Ranged vectors
 * are checked with check_range, which ends the process when a non-empty lo..hi leaves the vector.
 * fvector_hsort sets the shared ssense direction before it calls heapsort_my, so a direct call to
 * heapsort_my sorts in whatever direction was set last. cal_auc is built on fvector_hsort, and the
 * shuffles and gaussian all take their numbers from the one drand48 sequence.
 */
#include "xyzutils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "alloc.h"
#include "fatal.h"
#include "ranged.h"
#include "strutils.h"

// Scans from index 1 against the current best; the strict > keeps the earliest of equal maxima, so
// {3, 7, 7} gives 1.
int listfmax(const float* list, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i) {
    if (list[i] > list[best]) best = i;
  }
  return best;
}

// split runs with its default separators (blank, comma, tab), so "4,5 6" gives n = 3 and {4, 5,
// 6}; an empty or all-separator text gives n = 0 and a vector over 0..-1.
Ranged<int> ivector_split(std::string_view text, int* n) {
  std::vector<std::string> words = split(text);
  int count = static_cast<int>(words.size());
  Ranged<int> v = ivector(0, count - 1);
  for (int i = 0; i < count; ++i) {
    // strtol saturates at the long range; the int keeps the low 32 bits.
    v[i] = static_cast<int>(std::strtol(words[static_cast<std::size_t>(i)].c_str(), nullptr, 10));
  }
  *n = count;
  return v;
}

namespace {

// Ends the process unless lo..hi (when not empty) lies within the vector.
template <class T>
void check_range(const Ranged<T>& v, int lo, int hi, const char* what) {
  // An empty request passes whatever its bounds, e.g. lo = 5, hi = 4 on a vector over 0..2.
  if (hi < lo) return;
  if (lo < v.lo() || hi > v.hi()) {
    fatal("Error. %s: indices %i .. %i outside the vector %i .. %i\n", what, lo, hi, v.lo(), v.hi());
  }
}

}  // namespace

void xvector_cpy(const Ranged<xpoint>* x, Ranged<xpoint>* y, int n) {
  if (x == nullptr) fatal("xvector_cpy ERROR. X not difined. Exit\n");  // sic
  if (y == nullptr) fatal("xvector_cpy ERROR. Y not difined. Exit\n");
  // n <= 0 makes the range 0..n-1 empty, so both checks pass and nothing is copied.
  check_range(*x, 0, n - 1, "xvector_cpy");
  check_range(*y, 0, n - 1, "xvector_cpy");
  for (int i = 0; i < n; ++i) (*y)[i] = (*x)[i];
}

// ---------------------------------------------------------------------------
// Vector arithmetic, statistics and sorting

namespace {

// Two's-complement wrap-around, without signed overflow.
int wrap(std::int64_t v) { return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))); }

}  // namespace

int ivector_sum(const int* x, int n) {
  std::int64_t s = 0;  // |sum| < 2^62 for any int count
  for (int i = 0; i < n; ++i) s += x[i];
  // e.g. INT_MAX + 1 sums to 2^31 in 64 bits, and wrap turns that into INT_MIN.
  return wrap(s);
}

void ivector_add(int* x, const int* y, int n) {
  // Each pair is added in 64 bits first, so x[i] = INT_MAX, y[i] = 1 stores INT_MIN without signed
  // overflow.
  for (int i = 0; i < n; ++i) x[i] = wrap(std::int64_t{x[i]} + y[i]);
}

void ivector_sub(int* x, const int* y, int n) {
  for (int i = 0; i < n; ++i) x[i] = wrap(std::int64_t{x[i]} - y[i]);
}

int ivector_min(const int* x, int n) {
  if (n <= 0) return 999999;
  int m = x[0];
  for (int i = 1; i < n; ++i) m = std::min(m, x[i]);
  return m;
}

int ivector_max(const int* x, int n) {
  if (n <= 0) return -999999;
  int m = x[0];
  for (int i = 1; i < n; ++i) m = std::max(m, x[i]);
  return m;
}

int listimax(const int* x, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i) {
    if (x[i] > x[best]) best = i;
  }
  return best;
}

void fvector_add(float* x, const float* y, int n) {
  for (int i = 0; i < n; ++i) x[i] += y[i];
}

void fvector_sub(float* x, const float* y, int n) {
  for (int i = 0; i < n; ++i) x[i] -= y[i];
}

float fvector_sum(const float* x, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += x[i];
  return s;
}

float fvector_square(const float* x, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += x[i] * x[i];
  return s;
}

float fvector_dot(const float* x, const float* y, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += x[i] * y[i];
  return s;
}

// Because the start value is returned when nothing beats it, an empty list and a list such as
// {-2e6} both give -999999.9.
float fvector_max(const float* x, int n) {
  float m = -999999.9f;
  for (int i = 0; i < n; ++i) {
    if (x[i] > m) m = x[i];
  }
  return m;
}

float fvector_min(const float* x, int n) {
  float m = 999999.9f;
  for (int i = 0; i < n; ++i) {
    if (x[i] < m) m = x[i];
  }
  return m;
}

float fvector_ave(const float* x, int n) {
  if (n <= 0) return 0.0f;
  return fvector_sum(x, n) / static_cast<float>(n);
}

// The mean divides by the k used entries, not by n: x = {2, 4, 9}, use = {1, 1, 0} gives 3.
float fvector_ave_u(const float* x, const int* use, int n) {
  float s = 0.0f;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (use[i] != 0) {
      s += x[i];
      ++k;
    }
  }
  return k > 0 ? s / static_cast<float>(k) : 0.0f;
}

// The squares are summed in float; only the final mean is formed in double and narrowed back. x =
// {1, 3}, y = {0, 0} gives s = 10 and 5.
float fvector_xyerror(int n, const float* x, const float* y) {
  if (n <= 0) return 0.0f;
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += (x[i] - y[i]) * (x[i] - y[i]);
  return static_cast<float>(static_cast<double>(s) / n);
}

float fvector_diff(const float* x, const float* y, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += x[i] - y[i];
  return s;
}

// sqrt(d*d) gives |d| with d*d formed in float: d = -3 gives 9, then 3.
float fvector_adiff(const float* x, const float* y, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) {
    float d = x[i] - y[i];
    s += static_cast<float>(std::sqrt(static_cast<double>(d * d)));
  }
  return s;
}

float fvector_norm(const float* x, int n) {
  return static_cast<float>(std::sqrt(static_cast<double>(fvector_square(x, n))));
}

// The row range is checked against the matrix, then each row's column range against that row, so
// rows of different extents are checked one by one; an empty row or column range changes nothing.
void fmatrix_scale(RangedMatrix<float>& m, int nrl, int nrh, int ncl, int nch, float factor) {
  check_range(m, nrl, nrh, "fmatrix_scale");
  for (int i = nrl; i <= nrh; ++i) {
    Ranged<float>& row = m[i];
    check_range(row, ncl, nch, "fmatrix_scale");
    for (int j = ncl; j <= nch; ++j) row[j] *= factor;
  }
}

namespace {

// sxy / sqrt(sxx * syy), the root and the division in double; 0 when the
// product is 0.
float correlation(float sxy, float sxx, float syy) {
  // prod is formed in float, so the zero test also catches a product that underflows to 0;
  // constant x gives sxx = 0 and a result of 0.
  float prod = sxx * syy;
  if (prod == 0.0f) return 0.0f;
  return static_cast<float>(static_cast<double>(sxy) / std::sqrt(static_cast<double>(prod)));
}

}  // namespace

// Two passes: the means first, then the centred sums. x = {1, 2, 3}, y = {2, 4, 6}: means 2 and 4,
// sxy = 4, sxx = 2, syy = 8, r = 4 / sqrt(16) = 1.
float fvector_xycorr(int n, const float* x, const float* y) {
  if (n <= 0) return 0.0f;
  float mx = fvector_sum(x, n) / static_cast<float>(n);
  float my = fvector_sum(y, n) / static_cast<float>(n);
  float sxy = 0.0f;
  float sxx = 0.0f;
  float syy = 0.0f;
  for (int i = 0; i < n; ++i) {
    float dx = x[i] - mx;
    float dy = y[i] - my;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  return correlation(sxy, sxx, syy);
}

// mask is written for every i before it is read, so its earlier contents do not matter; n <= 0
// returns before touching it. With no element selected (k = 0) every sum stays 0 and the result is
// 0.
float fvector_xycorr_mask(int n, const float* x, const float* y, int* mask, float xthr, float ythr) {
  if (n <= 0) return 0.0f;
  float sx = 0.0f;
  float sy = 0.0f;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    mask[i] = (x[i] > xthr || y[i] > ythr) ? 1 : 0;
    if (mask[i]) {
      sx += x[i];
      sy += y[i];
      ++k;
    }
  }
  float mx = k > 0 ? sx / static_cast<float>(k) : 0.0f;
  float my = k > 0 ? sy / static_cast<float>(k) : 0.0f;
  float sxy = 0.0f;
  float sxx = 0.0f;
  float syy = 0.0f;
  for (int i = 0; i < n; ++i) {
    if (!mask[i]) continue;
    float dx = x[i] - mx;
    float dy = y[i] - my;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  return correlation(sxy, sxx, syy);
}

// slope = sum((x - mx) * y) / sum((x - mx)^2), which matches the covariance form because sum(x -
// mx) is 0. x = {0, 1, 2}, y = {1, 3, 5}: mx = 1, num = 4, den = 2, slope 2, intercept (9 - 6) / 3
// = 1.
void fvector_llsquare(int n, const float* x, const float* y, float* slope, float* intercept) {
  if (n <= 0) {
    *slope = -99.9f;
    *intercept = -99.9f;
    return;
  }
  float sx = fvector_sum(x, n);
  float sy = fvector_sum(y, n);
  float mx = sx / static_cast<float>(n);
  float num = 0.0f;
  float den = 0.0f;
  for (int i = 0; i < n; ++i) {
    float d = x[i] - mx;
    num += d * y[i];
    den += d * d;
  }
  *slope = num / den;
  *intercept = (sy - *slope * sx) / static_cast<float>(n);
}

// Ranks the scores in descending order and walks that ranking, counting true and false positives.
// At the end of each run of equal scores it adds one trapezoid from the previous to the current
// false-positive rate, whose height is the mean of the previous and current true-positive rates.
// labels {1, 0, 1, 0}, scores {0.9, 0.8, 0.7, 0.1}, threshold 0.5: the area grows 0, 0.25, 0, 0.5,
// giving 0.75.
float cal_auc(const float* labels, const float* scores, int n, float threshold, MessageSink& msg) {
  Ranged<int> index = ivector(0, n - 1);
  int npos = 0;
  for (int i = 0; i < n; ++i) {
    index[i] = i;
    if (labels[i] > threshold) ++npos;
  }
  // npos counts labels strictly above the threshold; with all of one class, npos or nneg would be
  // a zero denominator below, so it stops here.
  if (npos == 0 || npos == n) {
    msg.print("# Error no AP %i\n", npos);
    return -99.9f;
  }
  // index starts as 0..n-1 and is reordered along with the keys, so labels[index[k]] is the label
  // of the k-th highest score; this also leaves ssense set to +1.
  Ranged<float> sorted = fvector_hsort(scores, index.data(), n, +1);
  const float nneg = static_cast<float>(n - npos);
  float area = 0.0f;
  float prev_fpr = 0.0f;
  int prev_tp = 0;
  int tp = 0;
  int fp = 0;
  for (int k = 0; k < n; ++k) {
    if (labels[index[k]] > threshold) {
      ++tp;
    } else {
      ++fp;
    }
    // A run of equal scores ends here (NaN never equals the next score).
    if (k == n - 1 || !(sorted[k + 1] == sorted[k])) {
      float fpr = static_cast<float>(fp) / nneg;
      double height = static_cast<double>(prev_tp + tp) * 0.5 / static_cast<double>(npos);
      area = static_cast<float>(static_cast<double>(area) + static_cast<double>(fpr - prev_fpr) * height);
      prev_fpr = fpr;
      prev_tp = tp;
    }
  }
  return area;
}

// Polar method: (p, q) is drawn in the square [-1, 1)^2 until it falls inside the unit disc, then
// p * sqrt(-2 ln s / s) is standard normal; the matching value from q is dropped. sigma 0 returns
// mean.
float gaussian(float mean, float sigma) {
  if (sigma < 0.0f) {
    errf("gaussian sigma %g < 0.0\n", static_cast<double>(sigma));
    return -9999.99f;
  }
  float p = 0.0f;
  float s = 0.0f;
  // s == 0 (both draws exactly 0.5) has no logarithm: drawn again.
  do {
    p = 2.0f * static_cast<float>(drand48()) - 1.0f;
    float q = 2.0f * static_cast<float>(drand48()) - 1.0f;
    s = p * p + q * q;
  } while (s >= 1.0f || s == 0.0f);
  double r = std::sqrt(-2.0 * std::log(static_cast<double>(s)) / static_cast<double>(s));
  return static_cast<float>(static_cast<double>(p) * r * static_cast<double>(sigma) + static_cast<double>(mean));
}

namespace {

// trunc(u * k) for a fresh draw u, within 0..k-1.
std::int64_t random_below(std::int64_t k) {
  // The min holds the result at k - 1 or below whatever the product rounds to.
  auto j = static_cast<std::int64_t>(drand48() * static_cast<double>(k));
  return std::min(j, k - 1);
}

// Each position in turn is swapped with one drawn from the whole range lo..hi; k is taken in 64
// bits so hi - lo + 1 fits even for lo = INT_MIN, hi = INT_MAX.
template <class T>
void rerandomize(Ranged<T>& v, int lo, int hi, const char* what) {
  if (hi < lo) return;
  check_range(v, lo, hi, what);
  const std::int64_t k = std::int64_t{hi} - lo + 1;
  for (int i = lo; i <= hi; ++i) std::swap(v[i], v[static_cast<int>(lo + random_below(k))]);
}

}  // namespace

void cvector_rerandomize(Ranged<char>& v, int lo, int hi) { rerandomize(v, lo, hi, "cvector_rerandomize"); }
void ivector_rerandomize(Ranged<int>& v, int lo, int hi) { rerandomize(v, lo, hi, "ivector_rerandomize"); }
void fvector_rerandomize(Ranged<float>& v, int lo, int hi) { rerandomize(v, lo, hi, "fvector_rerandomize"); }

// Copies the free values (fixed[i] == 0) in order into free_values, which has room for the whole
// range, shuffles the first k of them the same way, and writes them back to the free positions in
// order. Fixed positions keep their values: v = {5, 6, 7}, fixed = {0, 1, 0} may become {7, 6, 5}.
void ivector_rerandomize_mask(Ranged<int>& v, int lo, int hi, const Ranged<int>& fixed) {
  if (hi < lo) return;
  check_range(v, lo, hi, "ivector_rerandomize_mask");
  check_range(fixed, lo, hi, "ivector_rerandomize_mask");
  Ranged<int> free_values = ivector(0, hi - lo);
  int k = 0;
  for (int i = lo; i <= hi; ++i) {
    if (fixed[i] == 0) free_values[k++] = v[i];
  }
  for (int l = 0; l < k; ++l) std::swap(free_values[l], free_values[static_cast<int>(random_below(k))]);
  int l = 0;
  for (int i = lo; i <= hi; ++i) {
    if (fixed[i] == 0) v[i] = free_values[l++];
  }
}

int ssense = 0;

// Every index entry is checked first, so the key lambda reads only inside keys. cmp gives ssense
// for a > b, so with +1 the sift builds a heap with the smallest key at the root, and moving each
// root to the end leaves index in descending key order; -1 reverses this. With ssense 0 every
// comparison is 0 and only the root-to-end exchanges move entries.
void heapsort_my(std::span<const float> keys, int* index, int n) {
  for (int i = 0; i < n; ++i) {
    if (index[i] < 0 || static_cast<std::size_t>(index[i]) >= keys.size()) {
      fatal("Error. heapsort_my: index %i at position %i is outside the %zu keys\n", index[i], i, keys.size());
    }
  }
  // Heap positions 1..n are index[0..n-1].
  auto key = [&](int pos) { return keys[static_cast<std::size_t>(index[pos - 1])]; };
  auto cmp = [](float a, float b) { return a > b ? ssense : (a < b ? -ssense : 0); };
  auto sift = [&](int k, int m) {
    // k follows j down even when no swap was made, so each sift runs to the bottom of the heap of
    // size m.
    for (int j = 2 * k; j <= m; k = j, j = 2 * j) {
      if (j + 1 <= m && cmp(key(j + 1), key(j)) < 0) ++j;
      if (cmp(key(j), key(k)) < 0) std::swap(index[k - 1], index[j - 1]);
    }
  };
  // Builds the heap bottom-up from the last parent, n / 2; n of 0 or 1 builds nothing and the loop
  // below does not run.
  for (int k = n / 2; k >= 1; --k) sift(k, n);
  for (int m = n - 1; m >= 1; --m) {
    // The root goes behind the shrinking heap, then the heap over the first m positions is
    // restored; a heap of one needs no sift.
    std::swap(index[0], index[m]);
    if (m > 1) sift(1, m);
  }
}

// Sorts copies: kcopy keeps the keys in their original order so that the entries of icopy can
// address them, and index is overwritten only at the end. keys {0.2, 0.9, 0.5}, index {0, 1, 2},
// direction +1 gives index {1, 2, 0} and the result {0.9, 0.5, 0.2}.
Ranged<float> fvector_hsort(const float* keys, int* index, int n, int direction) {
  ssense = direction;
  Ranged<float> kcopy = fvector(0, n - 1);
  Ranged<int> icopy = ivector(0, n - 1);
  Ranged<float> sorted = fvector(0, n - 1);
  for (int i = 0; i < n; ++i) {
    kcopy[i] = keys[i];
    icopy[i] = index[i];
  }
  heapsort_my(kcopy.span(), icopy.data(), n);
  for (int i = 0; i < n; ++i) {
    index[i] = icopy[i];
    sorted[i] = kcopy[icopy[i]];
  }
  return sorted;
}

// 2.7 gives 2 and -0.5 gives trunc(-1.5) = -1; the range tests act on the double t, so the final
// cast only sees values that fit an int.
int fround(float x) {
  if (std::isnan(x)) return 0;
  double t = x >= 0.0f ? std::trunc(static_cast<double>(x)) : std::trunc(static_cast<double>(x) - 1.0);
  if (t >= 2147483647.0) return INT_MAX;
  if (t <= -2147483648.0) return INT_MIN;
  return static_cast<int>(t);
}

// The division and the +0.5 are done in double, then truncated toward zero: nearest(2.5, 1) = 3,
// and nearest(-0.7, 1) = trunc(-0.2) = 0, where snearest gives trunc(-1.2) = -1.
float nearest(float a, float step) {
  double q = static_cast<double>(a) / static_cast<double>(step) + 0.5;
  return static_cast<float>(std::trunc(q)) * step;
}

// a == 0 takes the -0.5 branch, which still truncates to 0.
float snearest(float a, float step) {
  double q = static_cast<double>(a) / static_cast<double>(step) + (a > 0.0f ? 0.5 : -0.5);
  return static_cast<float>(std::trunc(q)) * step;
}

Ranged<float> vsub(const float* a, const float* b) {
  Ranged<float> v = fvector(0, 2);
  for (int i = 0; i < 3; ++i) v[i] = b[i] - a[i];
  return v;
}

Ranged<float> vcrs(const float* a, const float* b) {
  Ranged<float> v = fvector(0, 2);
  v[0] = a[1] * b[2] - a[2] * b[1];
  v[1] = a[2] * b[0] - a[0] * b[2];
  v[2] = a[0] * b[1] - a[1] * b[0];
  return v;
}

// u = b - a and v = c - b are two edges of the triangle, and half the length of their cross
// product is its area: a = (0,0,0), b = (1,0,0), c = (1,1,0) give w = (0,0,1) and 0.5.
float fvector_area(const float* a, const float* b, const float* c) {
  Ranged<float> u = vsub(a, b);
  Ranged<float> v = vsub(b, c);
  Ranged<float> w = vcrs(u.data(), v.data());
  float len2 = fvector_square(w.data(), 3);
  return static_cast<float>(0.5 * std::sqrt(static_cast<double>(len2)));
}
