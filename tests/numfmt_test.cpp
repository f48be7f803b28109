#include "numfmt.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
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
  struct Case {
    float v;
    const char* want;
  };
  const float qnan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c :
       {Case{0.5f, "0.500000"}, Case{0.0f, "0.000000"}, Case{-0.0f, "-0.000000"}, Case{1.0f, "1.000000"},
        Case{0.921443f, "0.921443"}, Case{-1e-7f, "-0.000000"}, Case{12.5f, "12.500000"}, Case{0.0078125f, "0.007812"},
        Case{0.0234375f, "0.023438"}, Case{3.0e38f, "300000000549775575777803994281145270272.000000"},
        Case{qnan, "     nan"}, Case{-qnan, "    -nan"}, Case{inf, "     inf"}, Case{-inf, "    -inf"}}) {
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

TEST(FormatFixed6, MatchesPrintfAcrossTheIntegerFastPathsEnds) {
  // The integer path covers magnitudes below 2^44 and hands larger ones to
  // to_chars; the values around that limit, around the exponents where the
  // shift passes 44 bits, and every float of a whole binade of predictions.
  Compare cmp;
  for (int e = 30; e <= 60; ++e) {
    const float p = std::ldexp(1.0f, e);
    for (float f = p; f > 0.0f && std::fabs(f - p) < p * 1e-5f; f = std::nextafter(f, 0.0f))
      cmp.check(f), cmp.check(-f);
    for (float f = p; f < p * (1 + 1e-5f); f = std::nextafter(f, 1e38f)) cmp.check(f);
  }
  for (int e = -60; e <= -15; ++e) {
    const float p = std::ldexp(1.0f, e);
    for (int k = 0; k < 200; ++k) {
      cmp.check(std::ldexp(static_cast<float>(0x800000 + k * 7919), e - 23));
      cmp.check(std::nextafter(p, 0.0f));
      cmp.check(-std::ldexp(static_cast<float>(0xFFFFFF - k), e - 23));
    }
  }
  for (std::uint32_t b = 0x3f000000u; b < 0x3f800000u; b += 3) cmp.check(from_bits(b));  // [0.5, 1)
  EXPECT_EQ(cmp.mismatches, 0) << cmp.first;
}

TEST(FormatFixed6, MatchesPrintfOverTheEightColumnRange) {
  // Every non-negative value below 10 takes the eight-column path unless it
  // rounds up to 10.000000: a sweep of the range's bit patterns, every float
  // around 10 and around each integer, and the smallest values.
  Compare cmp;
  const std::uint32_t ten = 0x41200000u;
  for (std::uint32_t b = 0; b < ten; b += 4099) cmp.check(from_bits(b));
  for (std::uint32_t b = ten - 3000; b < ten + 3000; ++b) cmp.check(from_bits(b));
  for (int k = 0; k <= 10; ++k) {
    const float f = static_cast<float>(k);
    for (int step = 0; step < 300; ++step) {
      cmp.check(from_bits(std::bit_cast<std::uint32_t>(f) + static_cast<std::uint32_t>(step)));
      if (k > 0) cmp.check(from_bits(std::bit_cast<std::uint32_t>(f) - static_cast<std::uint32_t>(step)));
    }
  }
  for (std::uint32_t b = 0; b < 300; ++b) cmp.check(from_bits(b));
  EXPECT_EQ(cmp.mismatches, 0) << cmp.first;
}

std::string line_text(const PredictionLine& line) {
  std::string out = "previous\n";
  append_prediction_line(out, line);
  return out.substr(9);
}

TEST(PredictionLine, WritesTheFieldsInOrder) {
  const float mean[] = {0.25f, 1.0f, -0.0078125f};
  const float sdev[] = {0.0f, 1e-7f, 12.5f};
  struct Case {
    bool sdev, klass;
    const char* want;
  };
  for (const Case& c : {Case{false, false, "H A seq_1 42 0.250000 1.000000 -0.007812 \n"},
                        Case{true, false,
                             "H A seq_1 42 0.250000 Sdev= 0.000000 1.000000 Sdev= 0.000000 -0.007812 Sdev= "
                             "12.500000 \n"},
                        Case{false, true, "H A seq_1 42 0.250000 1.000000 -0.007812 E\n"}}) {
    SCOPED_TRACE(c.want);
    PredictionLine line{.label = 'H',
                        .letter = 'A',
                        .name = "seq_1",
                        .number = 42,
                        .mean = mean,
                        .sdev = c.sdev ? std::span<const float>(sdev) : std::span<const float>(),
                        .with_class = c.klass,
                        .klass = 'E'};
    EXPECT_EQ(line_text(line), c.want);
  }
}

TEST(PredictionLine, MatchesPrintfOnLongNamesLargeNumbersAndExtremeValues) {
  // The room the line reserves must hold the widest values, the longest
  // numbers and any name; the text must equal the printf form.
  const float qnan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {-3.4028235e38f, qnan, -0.0f, 123456.789f, 0.5f, 1e-30f};
  const std::string name(300, 'x');
  for (int number : {1, 2147483647, -2147483647 - 1}) {
    PredictionLine line{.label = '\0',
                        .letter = '-',
                        .name = name,
                        .number = number,
                        .mean = values,
                        .sdev = values,
                        .with_class = true,
                        .klass = 'C'};
    std::string want = std::string(1, '\0') + " - " + name + " " + std::to_string(number) + " ";
    for (float v : values) want += printf_fixed6(v) + " Sdev= " + printf_fixed6(v) + " ";
    want += "C\n";
    EXPECT_EQ(line_text(line), want);
    EXPECT_LE(line_text(line).size(), prediction_line_room(name.size(), std::size(values)));
  }
}

}  // namespace

namespace {

TEST(TextBuffer, KeepsItsTextAcrossGrowthAndAppendsLinesAsTheStringForm) {
  const float mean[] = {0.25f, 9.9999996f, -0.0078125f};
  const float sdev[] = {0.0f, 1e-7f, 12.5f};
  TextBuffer buf;
  std::string want;
  // Enough lines to make the buffer grow several times, with other text
  // between them.
  for (int n = 1; n <= 200; ++n) {
    const std::string name(static_cast<std::size_t>(n % 17), 'n');
    const PredictionLine line{.label = 'E',
                              .letter = 'K',
                              .name = name,
                              .number = n,
                              .mean = mean,
                              .sdev = n % 2 == 0 ? std::span<const float>(sdev) : std::span<const float>(),
                              .with_class = n % 3 == 0,
                              .klass = 'C'};
    append_prediction_line(buf, line);
    append_prediction_line(want, line);
    const std::string between(static_cast<std::size_t>(n % 5), '#');
    buf.append(between);
    want += between;
  }
  EXPECT_EQ(buf.view(), want);
  EXPECT_EQ(buf.size(), want.size());
  buf.clear();
  EXPECT_TRUE(buf.empty());
  buf.append("after clearing\n");
  EXPECT_EQ(buf.view(), "after clearing\n");
}

}  // namespace

namespace {

std::string file_text(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  return text;
}

TEST(WriteTexts, WritesAfterWhatTheStreamHoldsInOrder) {
  // Parts of every size, empty ones among them, and more parts than one
  // write call takes, to a file (one descriptor) and to a memory stream
  // (none); stdio's pending text goes first.
  std::vector<std::string> storage;
  for (int k = 0; k < 3000; ++k)
    storage.push_back(std::string(static_cast<std::size_t>(k % 7), static_cast<char>('a' + k % 26)));
  storage.push_back(std::string(200000, 'z'));
  std::vector<std::string_view> parts(storage.begin(), storage.end());
  std::string want = "# pending\n";
  for (const std::string& p : storage) want += p;

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputs("# pending\n", file);
  EXPECT_TRUE(write_texts(file, parts));
  EXPECT_EQ(file_text(file), want);
  std::fclose(file);

  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* mem = open_memstream(&buf, &len);
  ASSERT_NE(mem, nullptr);
  std::fputs("# pending\n", mem);
  EXPECT_TRUE(write_texts(mem, parts));
  EXPECT_EQ(std::string(buf, len), want);
  std::fclose(mem);
  std::free(buf);

  std::FILE* none = std::tmpfile();
  EXPECT_TRUE(write_texts(none, {}));
  EXPECT_EQ(file_text(none), "");
  std::fclose(none);
}

TEST(WriteTexts, ReportsAFailedWrite) {
  std::FILE* read_only = std::fopen("/dev/null", "r");
  ASSERT_NE(read_only, nullptr);
  const std::string_view text = "lost\n";
  EXPECT_FALSE(write_texts(read_only, std::span<const std::string_view>(&text, 1)));
  std::fclose(read_only);
}

}  // namespace
