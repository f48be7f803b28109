/*
 * Checks that listfmax returns the index of the first largest of the first n floats, that a NaN is
 * never picked over a number, and that an empty list gives 0.
 */
#include "xyzutils.h"

#include <cmath>
#include <vector>

#include "test_util.h"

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
