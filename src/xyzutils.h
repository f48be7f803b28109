// Index-ranged vectors and matrices.
//
// Every array is created for an explicit index range lo..hi (lo may be
// negative) and indexed with the range's own numbers. The range offset is
// stored beside the data, so no pointer ever leaves its block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

template <class T>
class Ranged {
 public:
  Ranged() = default;  // empty; `v = {}` releases
  Ranged(int lo, std::size_t n) : lo_(lo), data_(n) {}  // value-initialised: zeros

  T& operator[](int i) { return data_[index(i)]; }
  const T& operator[](int i) const { return data_[index(i)]; }

  int lo() const { return lo_; }
  int hi() const { return static_cast<int>(std::int64_t{lo_} + static_cast<std::int64_t>(data_.size()) - 1); }
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  std::span<T> span() { return data_; }
  std::span<const T> span() const { return data_; }
  // Makes the vector lo..lo+n-1 of zeros again, keeping the storage it has.
  void reset(int lo, std::size_t n) {
    lo_ = lo;
    data_.assign(n, T{});
  }
  auto begin() { return data_.begin(); }
  auto end() { return data_.end(); }
  auto begin() const { return data_.begin(); }
  auto end() const { return data_.end(); }

 private:
  std::size_t index(int i) const { return static_cast<std::size_t>(std::int64_t{i} - lo_); }

  int lo_ = 0;
  std::vector<T> data_;
};

// A matrix is a ranged vector of ranged rows, one block per row: m[i][j].
template <class T>
using RangedMatrix = Ranged<Ranged<T>>;

// Vectors over nl..nh. ivector and fvector are zeroed. A range with nh below
// nl - 1, or exhausted memory, ends the process with "Cannot allocate <type> nl nh".
Ranged<int> ivector(int nl, int nh);
Ranged<float> fvector(int nl, int nh);
Ranged<char> cvector(int nl, int nh);

// Matrices over rows nrl..nrh and columns ncl..nch; fmatrix rows are zeroed.
RangedMatrix<float> fmatrix(int nrl, int nrh, int ncl, int nch);
RangedMatrix<char> cmatrix(int nrl, int nrh, int ncl, int nch);

// Release functions, kept so call sites read like their allocations; the
// bounds are accepted and not needed.
void ivector_free(Ranged<int>& v, int nl, int nh);
void fvector_free(Ranged<float>& v, int nl, int nh);
void cvector_free(Ranged<char>& v, int nl, int nh);
void fmatrix_free(RangedMatrix<float>& m, int nrl, int nrh, int ncl, int nch);
void cmatrix_free(RangedMatrix<char>& m, int nrl, int nrh, int ncl, int nch);

// Index of the largest of list[0..n-1]; the lowest index wins a tie, NaN never
// wins; 0 when n is 1 or less.
int listfmax(const float* list, int n);

// Element count of nl..nh, or -1 when the range is invalid (nh < nl - 1).
std::int64_t ranged_count(int nl, int nh);

// Allocates a vector over nl..nh or ends the process with
// "Cannot allocate <what> nl nh\n". Shared by every constructor of the module.
template <class T>
Ranged<T> make_ranged(int nl, int nh, const char* what);

// ---------------------------------------------------------------------------
// Further containers

// A point: x, y, z, copied as a whole (12 bytes).
using xpoint = std::array<float, 3>;
// A 56-byte text cell (a terminated text of at most 55 characters).
using wcell = std::array<char, 56>;

// Three- and four-dimensional arrays: a box is a ranged vector of matrices,
// a four-dimensional array a ranged vector of boxes: b[i][j][k], a[i][j][k][l].
template <class T>
using RangedBox = Ranged<RangedMatrix<T>>;
template <class T>
using RangedMat4 = Ranged<RangedBox<T>>;

// Vectors over nl..nh. dvector is zeroed; xvector and wvector hold zeroed
// cells too (callers are to write before they read). Failure messages as for
// ivector: "Cannot allocate dvector %i %i\n" and so on.
Ranged<double> dvector(int nl, int nh);
Ranged<xpoint> xvector(int nl, int nh);
Ranged<wcell> wvector(int nl, int nh);

// Preset vectors: every element `value`; element i is i; every element 1.
Ranged<int> ivector_init(int nl, int nh, int value);
Ranged<int> ivector_ramp(int nl, int nh);
Ranged<int> ivector_unit(int nl, int nh);
Ranged<float> fvector_ramp(int nl, int nh);
Ranged<float> fvector_unit(int nl, int nh);

// The words of `text` (split, the current separator set) converted with
// strtol in base 10 (the longest decimal prefix, 0 when there is none) and
// kept in 32 bits, over 0..n-1.
Ranged<int> ivector_split(std::string_view text, int* n);

// Matrices over rows nrl..nrh and columns ncl..nch; imatrix and dmatrix are
// zeroed. Failure messages "Cannot allocate imatrix level 1 %i %i\n" (rows)
// and "Cannot allocate ivector %i %i\n" (a row), and so on.
RangedMatrix<int> imatrix(int nrl, int nrh, int ncl, int nch);
RangedMatrix<double> dmatrix(int nrl, int nrh, int ncl, int nch);
RangedMatrix<xpoint> xmatrix(int nrl, int nrh, int ncl, int nch);

// Boxes over n1l..n1h of zeroed matrices over n2l..n2h, n3l..n3h. Failure:
// "Cannot allocate dbox level 1 %i %i\n" (fbox, ibox), then the matrix's.
RangedBox<double> dbox(int n1l, int n1h, int n2l, int n2h, int n3l, int n3h);
RangedBox<float> fbox(int n1l, int n1h, int n2l, int n2h, int n3l, int n3h);
RangedBox<int> ibox(int n1l, int n1h, int n2l, int n2h, int n3l, int n3h);

// Four-dimensional arrays over n1l..n1h of boxes over the other ranges,
// zeroed. Level failures: "Cannot allocate dbox level 1 %i %i\n" (for the
// first and the second level) or "Cannot allocate fbox level 1 %i %i\n".
RangedMat4<double> dmat4(int n1l, int n1h, int n2l, int n2h, int n3l, int n3h, int n4l, int n4h);
RangedMat4<float> fmat4(int n1l, int n1h, int n2l, int n2h, int n3l, int n3h, int n4l, int n4h);

// Release functions (the bounds are accepted and not needed).
void dvector_free(Ranged<double>& v, int nl, int nh);
void xvector_free(Ranged<xpoint>& v, int nl, int nh);
void wvector_free(Ranged<wcell>& v, int nl, int nh);
void imatrix_free(RangedMatrix<int>& m, int nrl, int nrh, int ncl, int nch);
void dmatrix_free(RangedMatrix<double>& m, int nrl, int nrh, int ncl, int nch);
void xmatrix_free(RangedMatrix<xpoint>& m, int nrl, int nrh, int ncl, int nch);
void dbox_free(RangedBox<double>& b, int n1l, int n1h, int n2l, int n2h, int n3l);
void fbox_free(RangedBox<float>& b, int n1l, int n1h, int n2l, int n2h, int n3l);
void ibox_free(RangedBox<int>& b, int n1l, int n1h, int n2l, int n2h, int n3l);
void dmat4_free(RangedMat4<double>& a, int n1l, int n1h, int n2l, int n2h, int n3l, int n3h, int n4l);
void fmat4_free(RangedMat4<float>& a, int n1l, int n1h, int n2l, int n2h, int n3l, int n3h, int n4l);

// Copies the points 0..n-1 of x into y. A null x or y ends the process with
// "xvector_cpy ERROR. X not difined. Exit\n" (Y); indices 0..n-1 outside
// either vector end it with an "Error." line.
void xvector_cpy(const Ranged<xpoint>* x, Ranged<xpoint>* y, int n);

// ---------------------------------------------------------------------------
// Vector arithmetic, statistics and sorting
//
// A list is its first element and a count n (indices 0..n-1); n of 0 or less
// gives the documented empty result. Single precision unless noted.

int ivector_sum(const int* x, int n);                 // wraps around on overflow
void ivector_add(int* x, const int* y, int n);        // x[i] += y[i], wrapping
void ivector_sub(int* x, const int* y, int n);        // x[i] -= y[i], wrapping
int ivector_min(const int* x, int n);                 // 999999 when empty
int ivector_max(const int* x, int n);                 // -999999 when empty
int listimax(const int* x, int n);                    // first largest; 0 when empty
void fvector_add(float* x, const float* y, int n);
void fvector_sub(float* x, const float* y, int n);
float fvector_sum(const float* x, int n);
float fvector_square(const float* x, int n);          // sum of squares
float fvector_dot(const float* x, const float* y, int n);
float fvector_max(const float* x, int n);             // from -999999.9: only greater values replace it
float fvector_min(const float* x, int n);             // from 999999.9: only smaller values replace it
float fvector_ave(const float* x, int n);
float fvector_ave_u(const float* x, const int* use, int n);  // mean where use[i] != 0; 0 for none
float fvector_xyerror(int n, const float* x, const float* y);  // sum (x-y)^2 / n, the division in double
float fvector_diff(const float* x, const float* y, int n);     // sum of x-y
float fvector_adiff(const float* x, const float* y, int n);    // sum of |x-y|
float fvector_norm(const float* x, int n);
// Multiplies rows nrl..nrh, columns ncl..nch by `factor`.
void fmatrix_scale(RangedMatrix<float>& m, int nrl, int nrh, int ncl, int nch, float factor);

// Correlation coefficient; 0 when n <= 0 or either list is constant.
float fvector_xycorr(int n, const float* x, const float* y);
// Sets mask[i] to 1 where x[i] > xthr or y[i] > ythr (else 0) and returns the
// correlation over those elements.
float fvector_xycorr_mask(int n, const float* x, const float* y, int* mask, float xthr, float ythr);
// Least-squares line y = slope x + intercept; both -99.9 when n <= 0.
void fvector_llsquare(int n, const float* x, const float* y, float* slope, float* intercept);

// Area under the ROC curve of `scores` for the positives label > threshold,
// ties in score counted as one step. With no positives or no negatives,
// prints "# Error no AP %i\n" (the number of positives) and returns -99.9.
float cal_auc(const float* labels, const float* scores, int n, float threshold);

// One normally distributed number (polar method on drand48). A negative
// sigma writes "gaussian sigma %g < 0.0\n" to standard error and gives
// -9999.99.
float gaussian(float mean, float sigma);

// Shuffle elements lo..hi in place with drand48 (each element swapped with a
// random one of the range); nothing happens when hi < lo. A range outside the
// vector ends the process with an "Error." line. The _mask form shuffles only
// the elements whose fixed[i] is 0.
void cvector_rerandomize(Ranged<char>& v, int lo, int hi);
void ivector_rerandomize(Ranged<int>& v, int lo, int hi);
void fvector_rerandomize(Ranged<float>& v, int lo, int hi);
void ivector_rerandomize_mask(Ranged<int>& v, int lo, int hi, const Ranged<int>& fixed);

// Sort direction of heapsort_my: +1 descending keys, -1 ascending; set by
// fvector_hsort, 0 at start.
extern int ssense;

// Heap sort of index[0..n-1] by keys[index[i]] in the direction `ssense`.
// An index entry outside the keys ends the process with an "Error." line.
void heapsort_my(std::span<const float> keys, int* index, int n);

// Sets ssense to `direction`, sorts index[0..n-1] (entries 0..n-1) by
// keys[0..n-1] and returns the sorted keys over 0..n-1.
Ranged<float> fvector_hsort(const float* keys, int* index, int n, int direction);

// Toward zero for x >= 0, trunc(x - 1) below 0 (-2.0 gives -3). NaN gives 0;
// values beyond the int range saturate.
int fround(float x);

// Multiples of `step`: trunc(a/step + 0.5) * step; snearest rounds half away
// from zero (a > 0: +0.5, else -0.5).
float nearest(float a, float step);
float snearest(float a, float step);

// Points of three floats: b - a; a x b; the area of the triangle a, b, c.
Ranged<float> vsub(const float* a, const float* b);
Ranged<float> vcrs(const float* a, const float* b);
float fvector_area(const float* a, const float* b, const float* c);
