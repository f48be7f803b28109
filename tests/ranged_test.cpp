// The index-ranged containers: indexing over their own ranges, shapes,
// preset contents and the allocation failure messages.
#include "ranged.h"

#include <functional>
#include <vector>

#include "test_util.h"

namespace {

// Copies the elements from lo to hi into a plain vector so whole contents can be compared.
template <class T>
std::vector<T> values(const Ranged<T>& v) {
  return std::vector<T>(v.begin(), v.end());
}

}  // namespace

TEST(Ranged, IndexesWithTheRangeOwnNumbers) {
  // fvector(-2, 2) holds 5 zeroed floats indexed -2..2, and index lo is the block's first element.
  Ranged<float> v = fvector(-2, 2);
  ASSERT_EQ(v.size(), 5u);
  for (int i = -2; i <= 2; ++i) EXPECT_EQ(v[i], 0.0f);
  for (int i = -2; i <= 2; ++i) v[i] = static_cast<float>(i);
  EXPECT_EQ(v.data()[0], -2.0f) << "index -2 is the block's first element";
  EXPECT_EQ(v.lo(), -2);
  EXPECT_EQ(v.hi(), 2);
  // The free call takes the range again and leaves v empty.
  fvector_free(v, -2, 2);
  EXPECT_TRUE(v.empty());

  Ranged<int> w = ivector(-5, -3);
  w[-3] = 7;
  // w[-3] is data()[2] because -3 - (-5) = 2.
  EXPECT_EQ(w.data()[2], 7);
  Ranged<char> c = cvector(1, 3);
  EXPECT_EQ(c.size(), 3u);
}

TEST(Ranged, EmptyRangesAndMatrices) {
  // hi one below lo gives an empty container, not an error. hi two below lo, as in ivector(0, -2),
  // ends the process.
  Ranged<float> e = fvector(0, -1);
  EXPECT_TRUE(e.empty());
  RangedMatrix<float> none = fmatrix(0, -1, 0, 3);
  EXPECT_TRUE(none.empty());
  RangedMatrix<float> m = fmatrix(0, 2, 0, 3);
  ASSERT_EQ(m.size(), 3u);
  for (int i = 0; i <= 2; ++i) {
    ASSERT_EQ(m[i].size(), 4u);
    for (int j = 0; j <= 3; ++j) EXPECT_EQ(m[i][j], 0.0f);
  }
  EXPECT_NE(m[0].data(), m[1].data()) << "every row is a block of its own";
  RangedMatrix<char> cm = cmatrix(1, 2, -1, 1);
  cm[2][-1] = 'x';
  EXPECT_EQ(cm[2].data()[0], 'x');
}

TEST(Ranged, InvalidRangesEndTheProcess) {
  expect_exit([] { fvector(3, 1); }, 1, "Cannot allocate fvector 3 1\n");
  expect_exit([] { ivector(0, -2); }, 1, "Cannot allocate ivector 0 -2\n");
  expect_exit([] { cvector(5, 2); }, 1, "Cannot allocate cvector 5 2\n");
  // The row range is checked first, with a "level 1" message. A bad column range fails inside the
  // row allocation and reports fvector's or cvector's message.
  expect_exit([] { fmatrix(2, 0, 0, 1); }, 1, "Cannot allocate fmatrix level 1 2 0\n");
  expect_exit([] { fmatrix(0, 1, 4, 1); }, 1, "Cannot allocate fvector 4 1\n");
  expect_exit([] { cmatrix(0, 1, 4, 1); }, 1, "Cannot allocate cvector 4 1\n");
}

TEST(PresetVectors, ContentsOverTheirRanges) {
  Ranged<int> r = ivector_ramp(-2, 2);
  EXPECT_EQ(r.lo(), -2);
  EXPECT_EQ(r.hi(), 2);
  for (int i = -2; i <= 2; ++i) EXPECT_EQ(r[i], i);
  Ranged<float> f = fvector_ramp(1, 3);
  EXPECT_EQ(f[1], 1.0f);
  EXPECT_EQ(f[3], 3.0f);
  EXPECT_EQ(values(f), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(values(ivector_init(3, 5, -4)), (std::vector<int>{-4, -4, -4}));
  EXPECT_TRUE(ivector_init(0, -1, 7).empty());
  EXPECT_EQ(values(ivector_unit(0, 2)), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(values(fvector_unit(-1, 0)), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(values(dvector(-1, 1)), (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(xvector(0, 3).size(), 4u);
  // The fixed sizes make w[2][55] the last byte of the last 56-byte cell.
  static_assert(sizeof(xpoint) == 12 && sizeof(wcell) == 56);
  Ranged<wcell> w = wvector(1, 2);
  EXPECT_EQ(w.size(), 2u);
  w[2][55] = 'z';  // the last byte of the last cell
  EXPECT_EQ(w[2][55], 'z');
}

TEST(Containers, BoxAndFourDimensionalShapes) {
  RangedBox<double> b = dbox(0, 1, 0, 2, 0, 3);
  ASSERT_EQ(b.size(), 2u);
  for (int i = 0; i <= 1; ++i) {
    ASSERT_EQ(b[i].lo(), 0);
    ASSERT_EQ(b[i].hi(), 2);
    for (int j = 0; j <= 2; ++j) {
      ASSERT_EQ(b[i][j].lo(), 0);
      ASSERT_EQ(b[i][j].hi(), 3);
      EXPECT_EQ(values(b[i][j]), std::vector<double>(4, 0.0));
    }
  }
  // Each row has its own block, so writing b[1][2][3] leaves b[0][2][3] at zero.
  EXPECT_NE(b[0][0].data(), b[1][0].data());  // one block per row
  b[1][2][3] = 5.0;
  EXPECT_EQ(b[0][2][3], 0.0);
  dbox_free(b, 0, 1, 0, 2, 0);
  EXPECT_TRUE(b.empty());

  // The bounds come in pairs: -1..0, 2..3, -2..-1 and 5..6, which is 16 zeroed floats. Two are set
  // to 1 and 2, so their sum is 3.
  RangedMat4<float> a = fmat4(-1, 0, 2, 3, -2, -1, 5, 6);
  a[-1][3][-2][6] = 1.0f;
  a[0][2][-1][5] = 2.0f;
  float sum = 0.0f;
  for (int i = -1; i <= 0; ++i)
    for (int j = 2; j <= 3; ++j)
      for (int k = -2; k <= -1; ++k)
        for (int l = 5; l <= 6; ++l) sum += a[i][j][k][l];
  EXPECT_EQ(sum, 3.0f);
  // The free functions take every bound except the last hi.
  fmat4_free(a, -1, 0, 2, 3, -2, -1, 5);
  EXPECT_TRUE(a.empty());

  // The last range 0..2 gives 3 doubles per innermost vector.
  RangedMat4<double> d = dmat4(0, 1, 0, 0, 0, 1, 0, 2);
  EXPECT_EQ(d[1][0][1].size(), 3u);
  RangedBox<int> ib = ibox(1, 1, 1, 2, 1, 1);
  EXPECT_EQ(ib[1][2][1], 0);
  RangedMatrix<int> im = imatrix(0, 1, -1, 1);
  EXPECT_EQ(values(im[1]), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(dmatrix(0, 2, 0, 0).size(), 3u);
  EXPECT_EQ(xmatrix(0, 0, 0, 1)[0].size(), 2u);
  EXPECT_TRUE(fbox(0, -1, 0, 0, 0, 0).empty());
}

// Each message names the level that rejected its range. A box or 4-dimensional shape checks its
// own outer range first, then hands inner ranges to the next smaller shape. For example, dmat4
// with second bounds 3..1 fails with dbox's "level 1 3 1".
TEST(Containers, AllocationFailureMessages) {
  struct Case {
    std::function<void()> make;
    const char* message;
  };
  const Case cases[] = {
      {[] { dvector(3, 1); }, "Cannot allocate dvector 3 1\n"},
      {[] { xvector(2, 0); }, "Cannot allocate xvector 2 0\n"},
      {[] { wvector(5, -9); }, "Cannot allocate wvector 5 -9\n"},
      {[] { ivector_init(5, 3, 1); }, "Cannot allocate ivector 5 3\n"},
      {[] { ivector_ramp(5, 3); }, "Cannot allocate ivector 5 3\n"},
      {[] { fvector_unit(1, -1); }, "Cannot allocate fvector 1 -1\n"},
      {[] { imatrix(2, 0, 0, 0); }, "Cannot allocate imatrix level 1 2 0\n"},
      {[] { imatrix(0, 1, 3, 1); }, "Cannot allocate ivector 3 1\n"},
      {[] { dmatrix(0, 1, 3, 1); }, "Cannot allocate dvector 3 1\n"},
      {[] { xmatrix(4, 1, 0, 0); }, "Cannot allocate xmatrix level 1 4 1\n"},
      {[] { dbox(1, -1, 0, 0, 0, 0); }, "Cannot allocate dbox level 1 1 -1\n"},
      {[] { dbox(0, 0, 2, 0, 0, 0); }, "Cannot allocate dmatrix level 1 2 0\n"},
      {[] { fbox(0, 1, 0, 0, 5, 3); }, "Cannot allocate fvector 5 3\n"},
      {[] { ibox(3, 0, 0, 0, 0, 0); }, "Cannot allocate ibox level 1 3 0\n"},
      {[] { dmat4(2, 0, 0, 0, 0, 0, 0, 0); }, "Cannot allocate dbox level 1 2 0\n"},
      {[] { dmat4(0, 0, 3, 1, 0, 0, 0, 0); }, "Cannot allocate dbox level 1 3 1\n"},  // the second level
      {[] { fmat4(2, 0, 0, 0, 0, 0, 0, 0); }, "Cannot allocate fbox level 1 2 0\n"},
      {[] { fmat4(0, 0, 0, 0, 2, 0, 0, 0); }, "Cannot allocate fmatrix level 1 2 0\n"},
  };
  // Every bad range must end the process with status 1 and exactly this message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_exit(c.make, 1, c.message);
  }
}
