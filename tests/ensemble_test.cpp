#include "ensemble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kDenorm = std::numeric_limits<float>::denorm_min();
const float kMax = std::numeric_limits<float>::max();

std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// The first index where two lists differ in any bit, or -1.
long first_difference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (bits(a[i]) != bits(b[i])) return static_cast<long>(i);
  }
  return -1;
}

// Values a network output or a running sum can take, the awkward ones too.
std::vector<float> awkward_values() {
  std::vector<float> v = {0.0f,   -0.0f,  1.0f,      0.5f,  0.9999999f, 1e-7f,    kDenorm, -kDenorm,
                          1e-38f, 3e-39f, kMax,      -kMax, 1e19f,      1e20f,    -3e19f,  kInf,
                          -kInf,  kNan,   0.333333f, 7.25f, 0.0078125f, 123.456f, -0.25f,  2e-20f};
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int k = 0; k < 200; ++k) v.push_back(unit(gen));
  return v;
}

// The sums as the driver formed them one value at a time.
void add_plain(std::vector<float>& sum, std::vector<float>& sq, const std::vector<float>& y, float w) {
  for (std::size_t i = 0; i < y.size(); ++i) {
    sum[i] = sum[i] + y[i] * w;
    sq[i] = sq[i] + w * ((y[i] * y[i]) * w);
  }
}

TEST(EnsembleAdd, EqualsTheScalarSumsBitForBit) {
  const std::vector<float> values = awkward_values();
  const float weights[] = {1.0f, 0.1f, 0.0f, -0.0f, 2.5f, -1.0f, 3e19f, kDenorm, 1e-30f};
  // Every length from 0 to past two vectors, so every tail is taken; each
  // list starts at a different value, and the networks are added in turn.
  for (std::size_t n = 0; n <= values.size(); n += (n < 12 ? 1 : 37)) {
    std::vector<float> sum(n), sq(n), want_sum(n), want_sq(n);
    for (std::size_t i = 0; i < n; ++i) {
      sum[i] = want_sum[i] = values[(i * 5) % values.size()];
      sq[i] = want_sq[i] = values[(i * 11 + 3) % values.size()];
    }
    for (std::size_t k = 0; k < std::size(weights); ++k) {
      std::vector<float> y(n);
      for (std::size_t i = 0; i < n; ++i) y[i] = values[(i + 13 * k) % values.size()];
      add_plain(want_sum, want_sq, y, weights[k]);
      ensemble_add(sum, sq, y, weights[k]);
    }
    SCOPED_TRACE("n = " + std::to_string(n));
    EXPECT_EQ(first_difference(sum, want_sum), -1);
    EXPECT_EQ(first_difference(sq, want_sq), -1);
  }
}

TEST(EnsembleAddRows, AddsEachRowIntoItsResidueAndLeavesTheSkippedOnes) {
  constexpr std::size_t K = 3;
  constexpr std::size_t N = 40;
  struct Case {
    const char* what;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"consecutive", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"gaps", {0, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 39}},
      {"single rows", {1, 5, 7, 20}},
      {"none", {}},
      {"the last run reaching the end", {30, 31, 32, 33, 34, 35, 36, 37, 38, 39}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> sum(N * K), sq(N * K);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = sq[i] = 0.5f + static_cast<float>(i);
    std::vector<float> want_sum = sum, want_sq = sq;
    std::vector<float> y(c.rows.size() * K);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = 0.001f * static_cast<float>(i * i) + 0.1f;
    const float w = 0.7f;
    for (std::size_t b = 0; b < c.rows.size(); ++b) {
      for (std::size_t o = 0; o < K; ++o) {
        const std::size_t at = static_cast<std::size_t>(c.rows[b]) * K + o;
        const float v = y[b * K + o];
        want_sum[at] = want_sum[at] + v * w;
        want_sq[at] = want_sq[at] + w * ((v * v) * w);
      }
    }
    ensemble_add_rows(sum.data(), sq.data(), y.data(), c.rows, K, w);
    EXPECT_EQ(first_difference(sum, want_sum), -1);
    EXPECT_EQ(first_difference(sq, want_sq), -1);
  }
}

// The means and deviations as the driver formed them one value at a time.
void finish_plain(std::vector<float>& sum, std::vector<float>& sq, std::vector<float>& sdev, float W) {
  for (std::size_t i = 0; i < sum.size(); ++i) {
    float mean = 0.0f;
    float second = 0.0f;
    if (W > 0.0f) {
      mean = sum[i] / W;
      second = sq[i] / W;
    }
    const float variance = second - mean * mean;
    sum[i] = mean;
    sdev[i] = variance > 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(variance))) : 0.0f;
  }
}

TEST(EnsembleFinish, EqualsTheScalarMeansAndDeviationsBitForBit) {
  const std::vector<float> values = awkward_values();
  // W = 0, negative and NaN give means and deviations of 0.
  const float totals[] = {10.0f, 1.0f, 3.7f, 0.0f, -0.0f, -2.0f, kNan, kInf, kDenorm, 1e30f, 1e-20f};
  for (const float W : totals) {
    for (std::size_t n :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7}, values.size()}) {
      SCOPED_TRACE("W = " + std::to_string(W) + ", n = " + std::to_string(n));
      std::vector<float> sum(n), sq(n);
      for (std::size_t i = 0; i < n; ++i) {
        sum[i] = values[i];
        // A square sum near the sum's square, above and below it, so that
        // the variance comes out positive, zero, negative and NaN.
        sq[i] = i % 3 == 0 ? values[i] * values[i] : values[(i * 7 + 1) % values.size()];
      }
      std::vector<float> want_sum = sum, want_sq = sq, want_sdev(n);
      finish_plain(want_sum, want_sq, want_sdev, W);
      // Into a list of its own, and over the square sums.
      std::vector<float> got_sum = sum, sdev(n);
      ensemble_finish(got_sum.data(), sq.data(), sdev.data(), n, W);
      EXPECT_EQ(first_difference(got_sum, want_sum), -1);
      EXPECT_EQ(first_difference(sdev, want_sdev), -1);
      std::vector<float> in_place = sq;
      got_sum = sum;
      ensemble_finish(got_sum.data(), in_place.data(), in_place.data(), n, W);
      EXPECT_EQ(first_difference(in_place, want_sdev), -1);
    }
  }
}

TEST(EnsembleFinish, DeviationIsTheDoubleRootRoundedToFloat) {
  // Variances whose float and double roots could differ in the last bit if
  // the root were taken in float and rounded twice, or not taken at all.
  std::mt19937 gen(99);
  std::uniform_int_distribution<std::uint32_t> pattern(1, 0x7f7fffffu);
  std::vector<float> second(4096), mean(4096, 0.0f), sdev(4096);
  for (float& s : second) {
    const std::uint32_t b = pattern(gen);
    std::memcpy(&s, &b, sizeof s);
  }
  ensemble_finish(mean.data(), second.data(), sdev.data(), second.size(), 1.0f);
  for (std::size_t i = 0; i < second.size(); ++i) {
    ASSERT_EQ(bits(sdev[i]), bits(static_cast<float>(std::sqrt(static_cast<double>(second[i])))))
        << "variance " << second[i];
  }
}

TEST(EnsembleFinishRows, FinishesOnlyTheRowsGiven) {
  constexpr std::size_t K = 3;
  std::vector<float> sum(10 * K), sq(10 * K);
  for (std::size_t i = 0; i < sum.size(); ++i) {
    sum[i] = static_cast<float>(i);
    sq[i] = static_cast<float>(i * i) + 4.0f;
  }
  const std::vector<int> rows = {1, 2, 3, 7, 9};
  std::vector<float> want_sum = sum, want_sq = sq;
  for (const int r : rows) {
    for (std::size_t o = 0; o < K; ++o) {
      const std::size_t at = static_cast<std::size_t>(r) * K + o;
      const float mean = sum[at] / 2.0f;
      const float variance = sq[at] / 2.0f - mean * mean;
      want_sum[at] = mean;
      want_sq[at] = variance > 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(variance))) : 0.0f;
    }
  }
  ensemble_finish_rows(sum.data(), sq.data(), rows, K, 2.0f);
  EXPECT_EQ(first_difference(sum, want_sum), -1);
  EXPECT_EQ(first_difference(sq, want_sq), -1);
}

}  // namespace
