// Word lists to integers, point copies, and vector arithmetic, statistics
// and sorting.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "strutils.h"
#include "test_util.h"
#include "xyzutils.h"

namespace {

// values copies a Ranged container into a std::vector through its begin and end, so contents
// compare with EXPECT_EQ whatever index range the container starts at.
template <class T>
std::vector<T> values(const Ranged<T>& v) {
  return std::vector<T>(v.begin(), v.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// Word lists and points

TEST(IvectorSplit, StrtolOnEveryWord) {
  // The expected lists show each word read as strtol reads base ten: "4.7" stops at the point and
  // gives 4, and "x" and "0x10" give 0; blank text gives no words.
  struct Case {
    std::string text;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"12 -3 4.7 x", {12, -3, 4, 0}},
      {"+5,\t0x10", {5, 0}},
      {"99999999999", {1215752191}},  // the low 32 bits of strtol's value
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // n starts at -1 so that the empty cases show ivector_split still writes a count of 0.
    int n = -1;
    Ranged<int> v = ivector_split(c.text, &n);
    EXPECT_EQ(n, static_cast<int>(c.want.size()));
    EXPECT_EQ(values(v), c.want);
  }
}

TEST(XvectorCpy, CopiesPointsAndNeedsBothVectors) {
  // y runs from -1 to 3, so it holds every index x has; the copy below works on indices from 0 up.
  Ranged<xpoint> x = xvector(0, 2);
  Ranged<xpoint> y = xvector(-1, 3);
  x[0] = {1, 2, 3};
  x[1] = {4, 5, 6};
  x[2] = {7, 8, 9};
  // A count of 2 copies indices 0 and 1 only; y[2] keeps the zero that a new xvector holds.
  xvector_cpy(&x, &y, 2);
  EXPECT_EQ(y[0], (xpoint{1, 2, 3}));
  EXPECT_EQ(y[1], (xpoint{4, 5, 6}));
  EXPECT_EQ(y[2], (xpoint{0, 0, 0}));
  // With a count of 0 nothing moves, but the call must still return rather than end the run.
  xvector_cpy(&x, &y, 0);  // nothing to copy, but both exist

  // A null vector ends the run with status 1 even for a count of 0; in the third call a count of 4
  // asks for indices 0 .. 3, past x's 0 .. 2.
  expect_exit([&] { xvector_cpy(nullptr, &y, 0); }, 1, "xvector_cpy ERROR. X not difined. Exit\n");
  expect_exit([&] { xvector_cpy(&x, nullptr, 0); }, 1, "xvector_cpy ERROR. Y not difined. Exit\n");
  expect_exit([&] { xvector_cpy(&x, &y, 4); }, 1, "Error. xvector_cpy: indices 0 .. 3 outside the vector 0 .. 2\n");
}

// ---------------------------------------------------------------------------
// Arithmetic and reductions

TEST(IntegerLists, Reductions) {
  const int a[] = {3, 7, 7, 1};
  EXPECT_EQ(ivector_sum(a, 4), 18);
  EXPECT_EQ(ivector_sum(a, 0), 0);
  // The sum wraps like two's complement: INT_MAX + 1 gives INT_MIN instead of ending the run.
  const int wrapping[] = {INT_MAX, 1};
  EXPECT_EQ(ivector_sum(wrapping, 2), INT_MIN);
  EXPECT_EQ(ivector_min(a, 4), 1);
  EXPECT_EQ(ivector_max(a, 4), 7);
  // A count of zero or below returns the start values 999999 and -999999 untouched.
  EXPECT_EQ(ivector_min(a, 0), 999999);
  EXPECT_EQ(ivector_max(a, -1), -999999);
  // listimax returns an index, not a value: the two 7s sit at 1 and 2, and 1 wins.
  EXPECT_EQ(listimax(a, 4), 1);  // the first of the largest
  EXPECT_EQ(listimax(a, 0), 0);
  const int neg[] = {-5, -2, -9};
  EXPECT_EQ(listimax(neg, 3), 1);

  // x[2] + 1 wraps to INT_MIN, and subtracting y afterwards wraps back, so add then sub restores x
  // exactly.
  int x[] = {1, 2, INT_MAX};
  const int y[] = {10, 20, 1};
  ivector_add(x, y, 3);
  EXPECT_EQ(std::vector<int>(x, x + 3), (std::vector<int>{11, 22, INT_MIN}));
  ivector_sub(x, y, 3);
  EXPECT_EQ(std::vector<int>(x, x + 3), (std::vector<int>{1, 2, INT_MAX}));
  ivector_add(x, y, 0);
  EXPECT_EQ(x[0], 1);
}

TEST(FloatLists, Reductions) {
  const float a[] = {1.0f, 2.0f, 3.0f, 4.0f};
  const float b[] = {0.0f, 0.0f, 5.0f, 1.0f};
  const int use[] = {1, 0, 1, 0};
  const int none[] = {0, 0, 0, 0};
  // Values beyond the start values show that max and min begin from -999999.9 and 999999.9, not
  // from the first element: -1e7 never beats the start.
  const float far[] = {-1e7f, 2e7f};
  struct Case {
    float got, want;
    const char* what;
  };
  // Worked values: dot is 0 + 0 + 15 + 4 = 19, diff is the signed sum 1 + 2 - 2 + 3 = 4, square
  // takes the first three, 1 + 4 + 9 = 14, the flagged average is (1 + 3) / 2 = 2, and norm is
  // sqrt(25 + 1).
  const Case cases[] = {
      {fvector_sum(a, 4), 10.0f, "sum"},
      {fvector_sum(a, 0), 0.0f, "sum of nothing"},
      {fvector_square(a, 3), 14.0f, "square"},
      {fvector_dot(a, b, 4), 19.0f, "dot"},
      {fvector_max(a, 4), 4.0f, "max"},
      {fvector_max(a, 0), -999999.9f, "max of nothing"},
      {fvector_max(far, 1), -999999.9f, "max below the start value"},
      {fvector_min(a, 4), 1.0f, "min"},
      {fvector_min(a, 0), 999999.9f, "min of nothing"},
      {fvector_min(far + 1, 1), 999999.9f, "min above the start value"},
      {fvector_ave(a, 4), 2.5f, "ave"},
      {fvector_ave(a, 0), 0.0f, "ave of nothing"},
      {fvector_ave_u(a, use, 4), 2.0f, "ave of the flagged"},
      {fvector_ave_u(a, none, 4), 0.0f, "ave of none flagged"},
      {fvector_xyerror(2, a, b), 2.5f, "xyerror: (1 + 4) / 2"},
      {fvector_xyerror(0, a, b), 0.0f, "xyerror of nothing"},
      {fvector_diff(a, b, 4), 4.0f, "diff"},
      {fvector_adiff(a, b, 4), 8.0f, "adiff: 1 + 2 + 2 + 3"},
      {fvector_norm(b + 2, 2), std::sqrt(26.0f), "norm"},
      {fvector_norm(a, 0), 0.0f, "norm of nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
  EXPECT_EQ(fvector_max(a, 0), -999999.875f);  // the single-precision value

  float x[] = {1.0f, 2.0f};
  const float y[] = {0.5f, 0.25f};
  fvector_add(x, y, 2);
  EXPECT_EQ(std::vector<float>(x, x + 2), (std::vector<float>{1.5f, 2.25f}));
  fvector_sub(x, y, 2);
  EXPECT_EQ(std::vector<float>(x, x + 2), (std::vector<float>{1.0f, 2.0f}));
}

TEST(FmatrixScale, ScalesTheGivenBlockOnly) {
  RangedMatrix<float> m = fmatrix(0, 2, 0, 2);
  for (int i = 0; i <= 2; ++i)
    for (int j = 0; j <= 2; ++j) m[i][j] = 1.0f;
  // Rows 1 .. 2 and columns 0 .. 1 are multiplied by 3; row 0 and column 2 keep their 1.
  fmatrix_scale(m, 1, 2, 0, 1, 3.0f);
  EXPECT_EQ(values(m[0]), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(values(m[1]), (std::vector<float>{3, 3, 1}));
  EXPECT_EQ(values(m[2]), (std::vector<float>{3, 3, 1}));
  // Rows 0 .. 3 run past the matrix's 0 .. 2, and the message names that row range.
  expect_exit([&] { fmatrix_scale(m, 0, 3, 0, 0, 1.0f); }, 1,
              "Error. fmatrix_scale: indices 0 .. 3 outside the vector 0 .. 2\n");
}

// ---------------------------------------------------------------------------
// Statistics

TEST(Correlation, CoefficientsAndMask) {
  const float x[] = {1, 2, 3};
  const float y[] = {2, 4, 6};
  const float z[] = {6, 4, 2};
  const float c[] = {5, 5, 5};
  // y is 2x and z falls as x rises, so the coefficients are exactly 1 and -1; a constant x gives 0
  // rather than a division by zero.
  EXPECT_EQ(fvector_xycorr(3, x, y), 1.0f);
  EXPECT_EQ(fvector_xycorr(3, x, z), -1.0f);
  EXPECT_EQ(fvector_xycorr(3, c, y), 0.0f);  // constant x
  EXPECT_EQ(fvector_xycorr(0, x, y), 0.0f);

  const float mx[] = {0, 1, 2, 3};
  const float my[] = {0, 0, 5, 7};
  // The mask starts at 9 so each call must be seen to write every entry, selected or not.
  int mask[4] = {9, 9, 9, 9};
  // Selected: 1, 2, 3 (x > 0.5); over x {1,2,3}, y {0,5,7}: sxy 7, sxx 2, syy 26.
  EXPECT_FLOAT_EQ(fvector_xycorr_mask(4, mx, my, mask, 0.5f, 4.0f), static_cast<float>(7.0 / std::sqrt(52.0)));
  // A point is selected when x passes the first threshold or y the second: index 1 has y 0 but x 1
  // > 0.5.
  EXPECT_EQ(std::vector<int>(mask, mask + 4), (std::vector<int>{0, 1, 1, 1}));
  // Nothing passes 10 and 10, so the coefficient is 0 and every mask entry is cleared.
  EXPECT_EQ(fvector_xycorr_mask(4, mx, my, mask, 10.0f, 10.0f), 0.0f);
  EXPECT_EQ(std::vector<int>(mask, mask + 4), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(fvector_xycorr_mask(4, mx, my, mask, 6.5f, 0.5f), 1.0f);  // y > 0.5 picks (2, 5) and (3, 7): a line
  EXPECT_EQ(std::vector<int>(mask, mask + 4), (std::vector<int>{0, 0, 1, 1}));
}

TEST(Llsquare, LineThroughPoints) {
  const float x[] = {0, 1, 2};
  const float y[] = {1, 3, 5};
  float slope = 0.0f;
  float intercept = 0.0f;
  // The points lie on y = 2x + 1, so the fit is exact.
  fvector_llsquare(3, x, y, &slope, &intercept);
  EXPECT_EQ(slope, 2.0f);
  EXPECT_EQ(intercept, 1.0f);
  // With no points both outputs get -99.9 instead of a fit.
  fvector_llsquare(0, x, y, &slope, &intercept);
  EXPECT_EQ(slope, -99.9f);
  EXPECT_EQ(intercept, -99.9f);
}

TEST(CalAuc, RankingsTiesAndMissingClasses) {
  struct Case {
    std::vector<float> labels, scores;
    float want;
    std::string out;
    const char* why;
  };
  // The AUC is the share of positive-negative pairs scored in order: in the tie case the 0.4 pair
  // counts 0.5 and 0.9 over 0.4 counts 1, so (0.5 + 1) / 2 = 0.75. A missing class returns -99.9
  // and prints the count of positives.
  const Case cases[] = {
      {{1, 1, 0, 0}, {0.9f, 0.8f, 0.3f, 0.1f}, 1.0f, "", "perfect ranking"},
      {{0, 1, 0, 1}, {0.9f, 0.1f, 0.8f, 0.3f}, 0.0f, "", "reversed ranking"},
      {{1, 0, 1, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, 0.5f, "", "all scores equal"},
      {{1, 0, 1, 0}, {0.9f, 0.8f, 0.7f, 0.1f}, 0.75f, "", "three of four pairs in order"},
      {{0, 1, 1}, {0.4f, 0.4f, 0.9f}, 0.75f, "", "a tie between a positive and a negative counts half"},
      {{1, 1, 1}, {0.1f, 0.2f, 0.3f}, -99.9f, "# Error no AP 3\n", "no negatives"},
      {{0, 0}, {0.1f, 0.2f}, -99.9f, "# Error no AP 0\n", "no positives"},
      {{}, {}, -99.9f, "# Error no AP 0\n", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // CaptureOutput collects standard output, so a case must print exactly its message or nothing.
    CaptureOutput cap;
    EXPECT_EQ(cal_auc(c.labels.data(), c.scores.data(), static_cast<int>(c.labels.size()), 0.5f), c.want);
    EXPECT_EQ(cap.out(), c.out);
  }
}

// ---------------------------------------------------------------------------
// Random numbers

TEST(Gaussian, SigmaZeroNegativeAndMoments) {
  srand48(7);
  // A sigma of 0 returns the mean itself; a negative sigma returns -9999.99 and writes to standard
  // error instead of ending the run.
  EXPECT_EQ(gaussian(3.5f, 0.0f), 3.5f);
  {
    CaptureOutput cap;
    EXPECT_EQ(gaussian(1.0f, -1.0f), -9999.99f);
    EXPECT_EQ(cap.err(), "gaussian sigma -1 < 0.0\n");
  }
  // With 20000 draws the mean's standard error is about 0.5 / sqrt(20000), near 0.0035, well
  // inside the 0.02 bound.
  srand48(11);
  double s = 0.0;
  double s2 = 0.0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    double g = gaussian(2.0f, 0.5f);
    s += g;
    s2 += g * g;
  }
  double mean = s / n;
  double sd = std::sqrt(s2 / n - mean * mean);
  EXPECT_NEAR(mean, 2.0, 0.02);
  EXPECT_NEAR(sd, 0.5, 0.02);
  // Reseeding with the same value repeats the draw, so gaussian's numbers follow the srand48 seed.
  srand48(11);
  float first = gaussian(0.0f, 1.0f);
  srand48(11);
  EXPECT_EQ(gaussian(0.0f, 1.0f), first);  // repeatable from a seed
}

TEST(Rerandomize, PermutesWithinTheRangeOnly) {
  srand48(3);
  Ranged<int> v = ivector_ramp(-5, 44);
  // Only indices -3 .. 40 are shuffled; the ends at -5, -4 and beyond 40 must stay put.
  ivector_rerandomize(v, -3, 40);
  std::vector<int> got = values(v);
  EXPECT_EQ(v[-5], -5);
  EXPECT_EQ(v[-4], -4);
  EXPECT_EQ(v[41], 41);
  // values() starts at index -5, so positions 2 .. 45 hold indices -3 .. 40, 44 entries.
  std::vector<int> middle(got.begin() + 2, got.begin() + 46);
  EXPECT_NE(middle, values(ivector_ramp(-3, 40)));  // 44 elements: the identity is as good as impossible
  // Sorted, the shuffled part equals the ramp again, so no value was lost or duplicated.
  std::sort(middle.begin(), middle.end());
  EXPECT_EQ(middle, values(ivector_ramp(-3, 40)));

  Ranged<float> f = fvector_ramp(0, 9);
  fvector_rerandomize(f, 0, 9);
  std::vector<float> fs = values(f);
  std::sort(fs.begin(), fs.end());
  EXPECT_EQ(fs, values(fvector_ramp(0, 9)));
  Ranged<char> c = cvector(1, 3);
  c[1] = 'a';
  c[2] = 'b';
  c[3] = 'c';
  cvector_rerandomize(c, 2, 1);  // hi < lo: nothing happens
  EXPECT_EQ(std::string(c.begin(), c.end()), "abc");
  cvector_rerandomize(c, 1, 3);
  std::string cs(c.begin(), c.end());
  std::sort(cs.begin(), cs.end());
  EXPECT_EQ(cs, "abc");

  // lo -6 lies below the vector's -5, and the message names both ranges.
  expect_exit([&] { ivector_rerandomize(v, -6, 0); }, 1,
              "Error. ivector_rerandomize: indices -6 .. 0 outside the vector -5 .. 44\n");
}

TEST(Rerandomize, MaskKeepsFlaggedPositions) {
  srand48(5);
  Ranged<int> v = ivector_ramp(0, 29);
  Ranged<int> fixed = ivector(0, 29);
  // Every third index, 0 through 27, is flagged: 10 fixed, 20 free to move.
  for (int i = 0; i <= 29; i += 3) fixed[i] = 1;
  ivector_rerandomize_mask(v, 0, 29, fixed);
  std::vector<int> moved;
  for (int i = 0; i <= 29; ++i) {
    if (fixed[i]) {
      EXPECT_EQ(v[i], i);
    } else {
      moved.push_back(v[i]);
      EXPECT_NE(v[i] % 3, 0);  // only unflagged values travel
    }
  }
  std::vector<int> sorted = moved;
  std::sort(sorted.begin(), sorted.end());
  // The moved values differ from their sorted order, so a shuffle really happened; adjacent_find
  // shows none came twice.
  EXPECT_NE(moved, sorted);
  EXPECT_EQ(sorted.size(), 20u);
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  Ranged<int> short_mask = ivector(0, 3);
  expect_exit([&] { ivector_rerandomize_mask(v, 0, 29, short_mask); }, 1,
              "Error. ivector_rerandomize_mask: indices 0 .. 29 outside the vector 0 .. 3\n");
}

// ---------------------------------------------------------------------------
// Sorting

TEST(Hsort, DirectionsAndIndexRewrite) {
  const float keys[] = {0.2f, 0.9f, 0.5f};
  struct Case {
    int direction;
    std::vector<int> index;
    std::vector<float> sorted;
  };
  // Direction +1 sorts descending and -1 ascending; index is rewritten in place to that order, and
  // ssense is left holding the direction.
  for (const Case& c : {Case{+1, {1, 2, 0}, {0.9f, 0.5f, 0.2f}}, Case{-1, {0, 2, 1}, {0.2f, 0.5f, 0.9f}}}) {
    SCOPED_TRACE(c.direction);
    std::vector<int> index = {0, 1, 2};
    Ranged<float> s = fvector_hsort(keys, index.data(), 3, c.direction);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(values(s), c.sorted);
    EXPECT_EQ(ssense, c.direction);
  }
  int one = 0;
  EXPECT_EQ(values(fvector_hsort(keys, &one, 1, 1)), (std::vector<float>{0.2f}));
  EXPECT_TRUE(fvector_hsort(keys, nullptr, 0, 1).empty());
  // An index entry must be below the key count: 3 at position 1 ends the run.
  int bad[] = {0, 3, 1};
  expect_exit([&] { fvector_hsort(keys, bad, 3, 1); }, 1,
              "Error. heapsort_my: index 3 at position 1 is outside the 3 keys\n");
}

TEST(Hsort, HeapsortMyOrdersASubsetByTheLastDirection) {
  srand48(9);
  std::vector<float> keys(200);
  for (float& k : keys) k = static_cast<float>(drand48());
  keys[17] = keys[3];  // a tie
  std::vector<int> index = {3, 17, 50, 199, 0, 120, 77, 4};
  const std::vector<int> before = index;
  // heapsort_my takes no direction argument and reads ssense, so -1 here must give ascending keys;
  // the tie at 3 and 17 is why the check allows equals.
  ssense = -1;
  heapsort_my(keys, index.data(), static_cast<int>(index.size()));
  for (std::size_t i = 1; i < index.size(); ++i) EXPECT_LE(keys[index[i - 1]], keys[index[i]]) << i;
  std::vector<int> a = index;
  std::vector<int> b = before;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);

  std::vector<int> all(keys.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  Ranged<float> s = fvector_hsort(keys.data(), all.data(), 200, +1);
  for (int i = 1; i < 200; ++i) EXPECT_GE(s[i - 1], s[i]) << i;
  // Each returned value equals the key its rewritten index names, so the two outputs agree.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(s[i], keys[static_cast<std::size_t>(all[static_cast<std::size_t>(i)])]);
}

// ---------------------------------------------------------------------------
// Grid snapping and points

TEST(Snapping, FroundNearestSnearest) {
  struct Round {
    float x;
    int want;
  };
  // Positive values truncate, but every negative one drops below its truncation, so -2.0 gives -3
  // like -2.5; NaN gives 0 and huge values clamp to INT_MAX and INT_MIN.
  for (const Round& c : {Round{2.7f, 2}, Round{0.0f, 0}, Round{-2.5f, -3}, Round{-2.0f, -3}, Round{-0.1f, -1},
                         Round{NAN, 0}, Round{1e10f, INT_MAX}, Round{-1e10f, INT_MIN}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(fround(c.x), c.want);
  }
  struct Snap {
    float a, step, near, snear;
  };
  // Both agree for positive a; for negative a, nearest(-7, 2) is -6 and nearest(-1.2, 0.5) is
  // -0.5, while snearest gives -8 and -1, the negatives of its results for 7 and 1.2.
  for (const Snap& c : {Snap{7.0f, 2.0f, 8.0f, 8.0f}, Snap{-7.0f, 2.0f, -6.0f, -8.0f}, Snap{1.2f, 0.5f, 1.0f, 1.0f},
                        Snap{-1.2f, 0.5f, -0.5f, -1.0f}, Snap{0.0f, 2.0f, 0.0f, 0.0f}}) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(nearest(c.a, c.step), c.near);
    EXPECT_EQ(snearest(c.a, c.step), c.snear);
  }
}

TEST(Points, DifferenceCrossProductAndArea) {
  const float o[] = {0, 0, 0};
  const float ex[] = {1, 0, 0};
  const float ey[] = {0, 1, 0};
  // vsub returns the second point minus the first: ex, ey gives (-1, 1, 0).
  EXPECT_EQ(values(vsub(ex, ey)), (std::vector<float>{-1, 1, 0}));
  EXPECT_EQ(values(vcrs(ex, ey)), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(values(vcrs(ey, ex)), (std::vector<float>{0, 0, -1}));
  const float a[] = {1, 2, 3};
  const float b[] = {4, 5, 6};
  EXPECT_EQ(values(vcrs(a, b)), (std::vector<float>{-3, 6, -3}));

  const float p2[] = {2, 0, 0};
  const float p3[] = {0, 3, 0};
  const float q[] = {3, 0, 0};
  // The area is half the cross product's length: legs 2 and 3 give 3, and collinear points give 0.
  EXPECT_EQ(fvector_area(o, ex, ey), 0.5f);
  EXPECT_EQ(fvector_area(o, p2, p3), 3.0f);
  EXPECT_EQ(fvector_area(o, ex, q), 0.0f);  // collinear

  Ranged<xpoint> pts = xvector(0, 2);
  pts[0] = {0, 0, 1};
  pts[1] = {2, 0, 1};
  pts[2] = {0, 3, 1};
  // data() on an xpoint gives its three floats, so points kept in an xvector go to the same
  // functions as plain arrays.
  EXPECT_EQ(fvector_area(pts[0].data(), pts[1].data(), pts[2].data()), 3.0f);
}
