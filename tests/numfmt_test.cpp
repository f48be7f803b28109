#include "numfmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string fixed6(float v) {
  char buf[kFixed6MaxLen];
  char* end = format_fixed6(v, buf);
  return std::string(buf, end);
}

std::string printf_fixed6(float v) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, "%8.6f", static_cast<double>(v));
  return std::string(buf, static_cast<std::size_t>(n));
}

float from_bits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// Counts disagreements with printf and records the first few.
struct Compare {
  long mismatches = 0;
  std::string first;
  void check(float v) {
    std::string want = printf_fixed6(v);
    std::string got = fixed6(v);
    if (got != want && mismatches++ < 5) first += "'" + want + "' got '" + got + "'\n";
  }
};

TEST(FormatFixed6, HandPickedValues) {
  struct Case { float v; const char* want; };
  const float qnan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : {Case{0.5f, "0.500000"}, Case{0.0f, "0.000000"}, Case{-0.0f, "-0.000000"},
                        Case{1.0f, "1.000000"}, Case{0.921443f, "0.921443"}, Case{-1e-7f, "-0.000000"},
                        Case{12.5f, "12.500000"}, Case{0.0078125f, "0.007812"}, Case{0.0234375f, "0.023438"},
                        Case{3.0e38f, "300000000549775575777803994281145270272.000000"},
                        Case{qnan, "     nan"}, Case{-qnan, "    -nan"}, Case{inf, "     inf"},
                        Case{-inf, "    -inf"}}) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(fixed6(c.v), c.want);
    EXPECT_EQ(fixed6(c.v), printf_fixed6(c.v));
  }
}

TEST(FormatFixed6, MatchesPrintfOnTrickyValues) {
  Compare cmp;
  // Exact ties at the seventh decimal are the odd multiples of 1/128.
  for (int k = -100000; k <= 100000; ++k) cmp.check(static_cast<float>(k) / 128.0f);
  for (int k = 1; k < 4096; ++k) cmp.check(static_cast<float>(k) / 1024.0f / 1024.0f);
  // Neighbours of values just around a rounding boundary.
  for (double d = -0.125; d <= 0.125; d += 0.0000005) {
    float f = static_cast<float>(d);
    cmp.check(std::nextafter(f, -3.0f));
    cmp.check(f);
    cmp.check(std::nextafter(f, 3.0f));
  }
  // Denormals, the smallest normals, the largest floats and every power of two.
  for (std::uint32_t b = 0; b < 4096; ++b) {
    cmp.check(from_bits(b));
    cmp.check(from_bits(b | 0x80000000u));
    cmp.check(from_bits(0x00800000u + b));
    cmp.check(from_bits(0x7f7fffffu - b));
    cmp.check(from_bits(0xff7fffffu - b));
  }
  for (std::uint32_t e = 0; e < 255; ++e) {
    cmp.check(from_bits(e << 23));
    cmp.check(from_bits((e << 23) | 0x80000000u));
  }
  // NaN payloads of both signs.
  for (std::uint32_t b : {0x7fc00000u, 0xffc00000u, 0x7f800001u, 0xff812345u, 0x7fffffffu}) cmp.check(from_bits(b));
  EXPECT_EQ(cmp.mismatches, 0) << cmp.first;
}

TEST(FormatFixed6, MatchesPrintfOnRandomBitPatterns) {
  Compare cmp;
  std::mt19937 gen(12345);
  for (int n = 0; n < 500000; ++n) cmp.check(from_bits(static_cast<std::uint32_t>(gen())));
  // Values of the magnitudes a prediction line shows.
  std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
  for (int n = 0; n < 300000; ++n) cmp.check(unit(gen));
  EXPECT_EQ(cmp.mismatches, 0) << cmp.first;
}

}  // namespace
