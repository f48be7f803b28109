// Index-ranged vectors, matrices, boxes and four-dimensional arrays, and
// their constructors.
//
// Every array is created for an explicit index range lo..hi (lo may be
// negative) and indexed with the range's own numbers. The range offset is
// stored beside the data, so no pointer ever leaves its block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

template <class T>
class Ranged {
 public:
  Ranged() = default;                                   // empty; `v = {}` releases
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

// Element count of nl..nh, or -1 when the range is invalid (nh < nl - 1).
std::int64_t ranged_count(int nl, int nh);

// Allocates a vector over nl..nh or ends the process with
// "Cannot allocate <what> nl nh\n". Shared by every constructor of the module.
template <class T>
Ranged<T> make_ranged(int nl, int nh, const char* what);

// ---------------------------------------------------------------------------
// Points, text cells, boxes and four-dimensional arrays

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
