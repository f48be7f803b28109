// Index-ranged vectors and matrices.
//
// Every array is created for an explicit index range lo..hi (lo may be
// negative) and indexed with the range's own numbers. The range offset is
// stored beside the data, so no pointer ever leaves its block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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
