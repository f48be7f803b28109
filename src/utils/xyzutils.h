// Vector arithmetic, statistics and sorting over index-ranged arrays, and the
// remaining operations on them (word lists to integers, point copies).
#pragma once

#include <span>
#include <string_view>

#include "messages.h"
#include "ranged.h"

// The index-ranged containers and their constructors are in ranged.h.

// Index of the largest of list[0..n-1]; the lowest index wins a tie, NaN never
// wins; 0 when n is 1 or less.
int listfmax(const float* list, int n);

// The words of `text` (split, the current separator set) converted with
// strtol in base 10 (the longest decimal prefix, 0 when there is none) and
// kept in 32 bits, over 0..n-1.
Ranged<int> ivector_split(std::string_view text, int* n);

// Copies the points 0..n-1 of x into y. A null x or y ends the process with
// "xvector_cpy ERROR. X not difined. Exit\n" (Y); indices 0..n-1 outside
// either vector end it with an "Error." line.
void xvector_cpy(const Ranged<xpoint>* x, Ranged<xpoint>* y, int n);

// ---------------------------------------------------------------------------
// Vector arithmetic, statistics and sorting
//
// A list is its first element and a count n (indices 0..n-1); n of 0 or less
// gives the documented empty result. Single precision unless noted.

int ivector_sum(const int* x, int n);           // wraps around on overflow
void ivector_add(int* x, const int* y, int n);  // x[i] += y[i], wrapping
void ivector_sub(int* x, const int* y, int n);  // x[i] -= y[i], wrapping
int ivector_min(const int* x, int n);           // 999999 when empty
int ivector_max(const int* x, int n);           // -999999 when empty
int listimax(const int* x, int n);              // first largest; 0 when empty
void fvector_add(float* x, const float* y, int n);
void fvector_sub(float* x, const float* y, int n);
float fvector_sum(const float* x, int n);
float fvector_square(const float* x, int n);  // sum of squares
float fvector_dot(const float* x, const float* y, int n);
float fvector_max(const float* x, int n);  // from -999999.9: only greater values replace it
float fvector_min(const float* x, int n);  // from 999999.9: only smaller values replace it
float fvector_ave(const float* x, int n);
float fvector_ave_u(const float* x, const int* use, int n);    // mean where use[i] != 0; 0 for none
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
// puts "# Error no AP %i\n" (the number of positives) on `msg` and returns
// -99.9.
float cal_auc(const float* labels, const float* scores, int n, float threshold, MessageSink& msg = stdout_sink());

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
