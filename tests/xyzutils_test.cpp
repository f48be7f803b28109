#include "xyzutils.h"

#include <cmath>
#include <vector>

#include "test_util.h"

TEST(Ranged, IndexesWithTheRangeOwnNumbers) {
  Ranged<float> v = fvector(-2, 2);
  ASSERT_EQ(v.size(), 5u);
  for (int i = -2; i <= 2; ++i) EXPECT_EQ(v[i], 0.0f);
  for (int i = -2; i <= 2; ++i) v[i] = static_cast<float>(i);
  EXPECT_EQ(v.data()[0], -2.0f) << "index -2 is the block's first element";
  EXPECT_EQ(v.lo(), -2);
  EXPECT_EQ(v.hi(), 2);
  fvector_free(v, -2, 2);
  EXPECT_TRUE(v.empty());

  Ranged<int> w = ivector(-5, -3);
  w[-3] = 7;
  EXPECT_EQ(w.data()[2], 7);
  Ranged<char> c = cvector(1, 3);
  EXPECT_EQ(c.size(), 3u);
}

TEST(Ranged, EmptyRangesAndMatrices) {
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
  expect_exit([] { fmatrix(2, 0, 0, 1); }, 1, "Cannot allocate fmatrix level 1 2 0\n");
  expect_exit([] { fmatrix(0, 1, 4, 1); }, 1, "Cannot allocate fvector 4 1\n");
  expect_exit([] { cmatrix(0, 1, 4, 1); }, 1, "Cannot allocate cvector 4 1\n");
}

TEST(Listfmax, PicksFirstLargest) {
  struct Case {
    std::vector<float> list;
    int n;
    int want;
    const char* why;
  };
  const Case cases[] = {
      {{0.2f, 0.7f, 0.7f, 0.1f}, 4, 1, "ties keep the lower index"},
      {{5.0f}, 1, 0, "one element"},
      {{}, 0, 0, "empty list"},
      {{NAN, 5.0f}, 2, 0, "NaN at index 0 is never replaced"},
      {{1.0f, NAN, 2.0f}, 3, 2, "NaN never wins"},
      {{1.0f, 3.0f}, 1, 0, "only the first n count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(listfmax(c.list.data(), c.n), c.want);
  }
}
