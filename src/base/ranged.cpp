// Index-ranged containers: the allocation and its failure messages.
#include "ranged.h"

#include "alloc.h"
#include "fatal.h"

// The count is worked out in 64 bits, so nh - nl + 1 cannot overflow int. For example, 1..0 gives
// 0, an empty vector that is allowed. 1..-1 gives -1. Any range with nh below nl - 1 is folded to
// -1, the one value the callers test.
std::int64_t ranged_count(int nl, int nh) {
  std::int64_t n = std::int64_t{nh} - std::int64_t{nl} + 1;
  return n < 0 ? -1 : n;
}

// An invalid range ends the process here, before anything is allocated. allocate gets the
// construction and a second lambda that builds the same "Cannot allocate" message, so the text is
// formatted only when it is asked for.
template <class T>
Ranged<T> make_ranged(int nl, int nh, const char* what) {
  std::int64_t n = ranged_count(nl, nh);
  if (n < 0) fatal("Cannot allocate %s %i %i\n", what, nl, nh);
  return allocate([nl, n] { return Ranged<T>(nl, static_cast<std::size_t>(n)); },
                  [=] { return cformat("Cannot allocate %s %i %i\n", what, nl, nh); });
}

// The template body exists only in this file. These explicit instantiations let code elsewhere
// call make_ranged, as declared in the header, for int, float, char and double.
template Ranged<int> make_ranged<int>(int, int, const char*);
template Ranged<float> make_ranged<float>(int, int, const char*);
template Ranged<char> make_ranged<char>(int, int, const char*);
template Ranged<double> make_ranged<double>(int, int, const char*);

Ranged<int> ivector(int nl, int nh) { return make_ranged<int>(nl, nh, "ivector"); }
Ranged<float> fvector(int nl, int nh) { return make_ranged<float>(nl, nh, "fvector"); }
Ranged<char> cvector(int nl, int nh) { return make_ranged<char>(nl, nh, "cvector"); }

namespace {

// The row vector is allocated first, then each row as its own block over ncl..nch. For example,
// fmatrix(1, 2, 0, 3) gives rows 1 and 2, each of four floats indexed 0 to 3. An empty row range
// skips the loop.
template <class T>
RangedMatrix<T> make_matrix(int nrl, int nrh, int ncl, int nch, const char* level1, const char* row) {
  RangedMatrix<T> m;
  std::int64_t n = ranged_count(nrl, nrh);
  // A bad row range is reported with the level-1 name. A bad column range is reported later by
  // make_ranged with the row name.
  if (n < 0) fatal("Cannot allocate %s level 1 %i %i\n", level1, nrl, nrh);
  m = allocate([nrl, n] { return RangedMatrix<T>(nrl, static_cast<std::size_t>(n)); },
               [=] { return cformat("Cannot allocate %s level 1 %i %i\n", level1, nrl, nrh); });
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

// Assigning an empty object releases the storage, so the bound arguments play no part.
void ivector_free(Ranged<int>& v, int, int) { v = {}; }
void fvector_free(Ranged<float>& v, int, int) { v = {}; }
void cvector_free(Ranged<char>& v, int, int) { v = {}; }
void fmatrix_free(RangedMatrix<float>& m, int, int, int, int) { m = {}; }
void cmatrix_free(RangedMatrix<char>& m, int, int, int, int) { m = {}; }

// ---------------------------------------------------------------------------
// Points, text cells, boxes and four-dimensional arrays

Ranged<double> dvector(int nl, int nh) { return make_ranged<double>(nl, nh, "dvector"); }
Ranged<xpoint> xvector(int nl, int nh) { return make_ranged<xpoint>(nl, nh, "xvector"); }
Ranged<wcell> wvector(int nl, int nh) { return make_ranged<wcell>(nl, nh, "wvector"); }

// Every element, whatever the range, is overwritten with value after ivector has zeroed it.
Ranged<int> ivector_init(int nl, int nh, int value) {
  Ranged<int> v = ivector(nl, nh);
  for (int& x : v) x = value;
  return v;
}

// Element i holds i itself, not its offset from nl. For example, ivector_ramp(-1, 2) holds -1, 0,
// 1, 2.
Ranged<int> ivector_ramp(int nl, int nh) {
  Ranged<int> v = ivector(nl, nh);
  for (int i = nl; i <= nh; ++i) v[i] = i;
  return v;
}

Ranged<int> ivector_unit(int nl, int nh) { return ivector_init(nl, nh, 1); }

Ranged<float> fvector_ramp(int nl, int nh) {
  Ranged<float> v = fvector(nl, nh);
  // Same as ivector_ramp, with each index converted to float.
  for (int i = nl; i <= nh; ++i) v[i] = static_cast<float>(i);
  return v;
}

Ranged<float> fvector_unit(int nl, int nh) {
  Ranged<float> v = fvector(nl, nh);
  for (float& x : v) x = 1.0f;
  return v;
}

RangedMatrix<int> imatrix(int nrl, int nrh, int ncl, int nch) {
  return make_matrix<int>(nrl, nrh, ncl, nch, "imatrix", "ivector");
}

RangedMatrix<double> dmatrix(int nrl, int nrh, int ncl, int nch) {
  return make_matrix<double>(nrl, nrh, ncl, nch, "dmatrix", "dvector");
}

RangedMatrix<xpoint> xmatrix(int nrl, int nrh, int ncl, int nch) {
  return make_matrix<xpoint>(nrl, nrh, ncl, nch, "xmatrix", "xvector");
}

namespace {

// A box: a level-1 vector (its failure message names `box`) of matrices.
template <class T>
RangedBox<T> make_box(int n1l, int n1h, int n2l, int n2h, int n3l, int n3h, const char* box, const char* matrix,
                      const char* row) {
  // The outer level is a vector of matrices whose failure message uses `box`. Each element is then
  // a full matrix with its own two messages, so a failure names the level that failed.
  RangedBox<T> b = make_ranged<RangedMatrix<T>>(n1l, n1h, box);
  for (int i = n1l; i <= n1h; ++i) b[i] = make_matrix<T>(n2l, n2h, n3l, n3h, matrix, row);
  return b;
}

}  // namespace

RangedBox<double> dbox(int n1l, int n1h, int n2l, int n2h, int n3l, int n3h) {
  return make_box<double>(n1l, n1h, n2l, n2h, n3l, n3h, "dbox level 1", "dmatrix", "dvector");
}

RangedBox<float> fbox(int n1l, int n1h, int n2l, int n2h, int n3l, int n3h) {
  return make_box<float>(n1l, n1h, n2l, n2h, n3l, n3h, "fbox level 1", "fmatrix", "fvector");
}

RangedBox<int> ibox(int n1l, int n1h, int n2l, int n2h, int n3l, int n3h) {
  return make_box<int>(n1l, n1h, n2l, n2h, n3l, n3h, "ibox level 1", "imatrix", "ivector");
}

RangedMat4<double> dmat4(int n1l, int n1h, int n2l, int n2h, int n3l, int n3h, int n4l, int n4h) {
  // The first level reuses the "dbox level 1" message, so a failure here reads the same as one at
  // the second level inside dbox. Each element is an independent dbox over the remaining three
  // ranges.
  RangedMat4<double> a = make_ranged<RangedBox<double>>(n1l, n1h, "dbox level 1");
  for (int i = n1l; i <= n1h; ++i) a[i] = dbox(n2l, n2h, n3l, n3h, n4l, n4h);
  return a;
}

RangedMat4<float> fmat4(int n1l, int n1h, int n2l, int n2h, int n3l, int n3h, int n4l, int n4h) {
  // The float form follows the same steps, with "fbox level 1" as the name at both outer levels.
  RangedMat4<float> a = make_ranged<RangedBox<float>>(n1l, n1h, "fbox level 1");
  for (int i = n1l; i <= n1h; ++i) a[i] = fbox(n2l, n2h, n3l, n3h, n4l, n4h);
  return a;
}

// As above, each release only empties the object. Nested levels are freed through their own
// destructors.
void dvector_free(Ranged<double>& v, int, int) { v = {}; }
void xvector_free(Ranged<xpoint>& v, int, int) { v = {}; }
void wvector_free(Ranged<wcell>& v, int, int) { v = {}; }
void imatrix_free(RangedMatrix<int>& m, int, int, int, int) { m = {}; }
void dmatrix_free(RangedMatrix<double>& m, int, int, int, int) { m = {}; }
void xmatrix_free(RangedMatrix<xpoint>& m, int, int, int, int) { m = {}; }
void dbox_free(RangedBox<double>& b, int, int, int, int, int) { b = {}; }
void fbox_free(RangedBox<float>& b, int, int, int, int, int) { b = {}; }
void ibox_free(RangedBox<int>& b, int, int, int, int, int) { b = {}; }
void dmat4_free(RangedMat4<double>& a, int, int, int, int, int, int, int) { a = {}; }
void fmat4_free(RangedMat4<float>& a, int, int, int, int, int, int, int) { a = {}; }
