/*
 * Allocation for index-ranged vectors and matrices: every constructor goes through make_ranged,
 * which turns lo..hi into a count with ranged_count and ends the process with a "Cannot allocate"
 * line on a bad range or a failed allocation. Matrices allocate their row vector first and then
 * each row through make_ranged, so a failing row reports the row's vector type. The _free
 * functions release by assigning an empty value and ignore their bounds.
 */
#include "xyzutils.h"

#include <new>
#include <stdexcept>

#include "fatal.h"

// 64-bit arithmetic keeps nh - nl + 1 from overflowing: nl = INT_MIN, nh = INT_MAX gives 2^32; nh
// = nl - 1 gives 0, an empty vector; anything lower gives -1.
std::int64_t ranged_count(int nl, int nh) {
  std::int64_t n = std::int64_t{nh} - std::int64_t{nl} + 1;
  return n < 0 ? -1 : n;
}

template <class T>
Ranged<T> make_ranged(int nl, int nh, const char* what) {
  std::int64_t n = ranged_count(nl, nh);
  if (n < 0) fatal("Cannot allocate %s %i %i\n", what, nl, nh);
  // A failed allocation and a size beyond the vector's limit both fall through to the same message
  // as a bad range.
  try {
    return Ranged<T>(nl, static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  fatal("Cannot allocate %s %i %i\n", what, nl, nh);
}

// Explicit instantiations let other files call make_ranged for these four element types.
template Ranged<int> make_ranged<int>(int, int, const char*);
template Ranged<float> make_ranged<float>(int, int, const char*);
template Ranged<char> make_ranged<char>(int, int, const char*);
template Ranged<double> make_ranged<double>(int, int, const char*);

Ranged<int> ivector(int nl, int nh) { return make_ranged<int>(nl, nh, "ivector"); }
Ranged<float> fvector(int nl, int nh) { return make_ranged<float>(nl, nh, "fvector"); }
Ranged<char> cvector(int nl, int nh) { return make_ranged<char>(nl, nh, "cvector"); }

namespace {

template <class T>
RangedMatrix<T> make_matrix(int nrl, int nrh, int ncl, int nch, const char* level1, const char* row) {
  RangedMatrix<T> m;
  std::int64_t n = ranged_count(nrl, nrh);
  if (n < 0) fatal("Cannot allocate %s level 1 %i %i\n", level1, nrl, nrh);
  try {
    m = RangedMatrix<T>(nrl, static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    fatal("Cannot allocate %s level 1 %i %i\n", level1, nrl, nrh);
  } catch (const std::length_error&) {
    fatal("Cannot allocate %s level 1 %i %i\n", level1, nrl, nrh);
  }
  // Each row is its own block over ncl..nch, and its range is checked and reported under the row
  // type.
  for (int i = nrl; i <= nrh; ++i) m[i] = make_ranged<T>(ncl, nch, row);
  return m;
}

}  // namespace

RangedMatrix<float> fmatrix(int nrl, int nrh, int ncl, int nch) {
  return make_matrix<float>(nrl, nrh, ncl, nch, "fmatrix", "fvector");
}

RangedMatrix<char> cmatrix(int nrl, int nrh, int ncl, int nch) {
  return make_matrix<char>(nrl, nrh, ncl, nch, "cmatrix", "cvector");
}

void ivector_free(Ranged<int>& v, int, int) { v = {}; }
void fvector_free(Ranged<float>& v, int, int) { v = {}; }
void cvector_free(Ranged<char>& v, int, int) { v = {}; }
void fmatrix_free(RangedMatrix<float>& m, int, int, int, int) { m = {}; }
void cmatrix_free(RangedMatrix<char>& m, int, int, int, int) { m = {}; }

int listfmax(const float* list, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i) {
    if (list[i] > list[best]) best = i;
  }
  return best;
}
