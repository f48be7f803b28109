// Expectations on the weight matrices of a network record, shared by the
// tests of the network readers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xyzutils.h"

// A literal weight as the readers store it.
inline float f(double d) { return static_cast<float>(d); }

// Matrices, their rows (one per neuron), the weights of a row.
using Matrices = std::vector<std::vector<std::vector<float>>>;

// Every matrix of net.wmtx has the shape and the values of `want`, all
// ranges starting at 0.
template <class Net>
void expect_weights(const Net& net, const Matrices& want) {
  ASSERT_EQ(net.wmtx.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE("matrix " + std::to_string(k));
    const RangedMatrix<float>& m = net.wmtx[k];
    ASSERT_EQ(m.lo(), 0);
    ASSERT_EQ(m.size(), want[k].size());
    for (std::size_t j = 0; j < want[k].size(); ++j) {
      const Ranged<float>& row = m[static_cast<int>(j)];
      ASSERT_EQ(row.lo(), 0);
      ASSERT_EQ(row.size(), want[k][j].size()) << "row " << j;
      for (std::size_t i = 0; i < want[k][j].size(); ++i) {
        EXPECT_EQ(row[static_cast<int>(i)], want[k][j][i]) << "row " << j << " column " << i;
      }
    }
  }
}
