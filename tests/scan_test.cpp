// The formatted-scanning primitives against the C scanf conversions.
#include "scan.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Compares the stored bytes, so an expected float must match bit for bit, not merely compare
// equal; signed zeros would differ here.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Scanning primitives

TEST(ScanInt, ScanfIntegerConversions) {
  // One table row: conv picks scan_i, scan_d or scan_ld, and rest is the text expected after the
  // scan. Rows that must fail leave rest null and check only the flag.
  struct Case {
    char conv;  // 'i', 'd' or 'l' (%ld)
    const char* text;
    bool ok;
    long want;
    const char* rest;
  };
  // The %i rows pick the base from the prefix: "08" reads as octal 0 and stops before the 8.
  // Results wrap to 32 bits: 4294967297 is 2^32 plus 1, so it keeps 1. %d reads "08" as decimal 8.
  const Case cases[] = {
      {'i', "  42 rest", true, 42, " rest"},
      {'i', "0x1F", true, 31, ""},
      {'i', "0X1f,", true, 31, ","},
      {'i', "-0x10", true, -16, ""},
      {'i', "010", true, 8, ""},
      {'i', "08", true, 0, "8"},  // octal: the 8 is not a digit
      {'i', "+7", true, 7, ""},
      {'i', "\n\t-7x", true, -7, "x"},
      {'i', "0xg", true, 0, "xg"},
      {'i', "4294967297", true, 1, ""},  // wraps as the stored long would
      {'i', "-2147483649", true, 2147483647, ""},
      {'i', "123456789012345678,", true, -1506741426, ","},  // 18 digits
      {'i', "1234567890123456789", true, 2112454933, ""},    // 19
      {'i', "12345678901234567890123", true, -1, ""},        // beyond long long: LLONG_MAX
      {'i', "abc", false, 0, nullptr},
      {'i', "", false, 0, nullptr},
      {'i', "   ", false, 0, nullptr},
      {'i', "-", false, 0, nullptr},
      {'i', "+ 5", false, 0, nullptr},
      {'d', "08", true, 8, ""},
      {'d', "0x10", true, 0, "x10"},
      {'d', " -12,", true, -12, ","},
      {'d', "x", false, 0, nullptr},
      {'l', "9000000000 ", true, 9000000000L, " "},
      {'l', "-9000000000", true, -9000000000L, ""},
      {'l', "010", true, 10, ""},
      {'l', "q", false, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("%") + c.conv + " on " + quoted(c.text));
    const char* p = c.text;
    bool ok = false;
    long got = 0;
    // %ld reads into a long directly. The int conversions read into an int that is then widened,
    // so one want column serves every row.
    if (c.conv == 'l') {
      long v = 0;
      ok = scan_ld(p, v);
      got = v;
    } else {
      int v = 0;
      ok = c.conv == 'i' ? scan_i(p, v) : scan_d(p, v);
      got = v;
    }
    // Ends the test on a wrong success flag, since the value and the position would mean nothing
    // then.
    ASSERT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_EQ(got, c.want);
    // The scanners advance the caller's pointer past what they consumed, so it must now point at
    // the expected remainder.
    EXPECT_STREQ(p, c.rest);
  }
}

TEST(ScanFloat, ScanfFloatConversions) {
  struct Case {
    const char* text;
    bool ok;
    float want;
    const char* rest;
  };
  // "1e" yields 1 and leaves the "e": an exponent marker without digits is not consumed. The long
  // case lies just above 1 plus 2^-24, the midpoint below the next float. Rounded to double first,
  // it becomes that midpoint, which ties to 1; one direct rounding gives the upper float.
  const Case cases[] = {
      {"  1.5e2x", true, 150.0f, "x"},
      {"-.25 ", true, -0.25f, " "},
      {"0x1p3", true, 8.0f, ""},
      {"inf", true, HUGE_VALF, ""},
      {"-INFINITY,", true, -HUGE_VALF, ","},
      {"3", true, 3.0f, ""},
      {"1e", true, 1.0f, "e"},
      // Rounded once, straight to float (unlike strtod then narrowing).
      {"1.0000000596046447753906250000000001", true, std::nextafter(1.0f, 2.0f), ""},
      {"abc", false, 0, nullptr},
      {"", false, 0, nullptr},
      {" \n ", false, 0, nullptr},
      {".", false, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quoted(c.text));
    const char* p = c.text;
    float v = 0;
    ASSERT_EQ(scan_f(p, v), c.ok);
    if (!c.ok) continue;
    EXPECT_TRUE(same_bits(v, c.want)) << v;
    EXPECT_STREQ(p, c.rest);
  }
  // The whole "nan(1)", parenthesised part included, is consumed after the leading blank, leaving
  // " x".
  const char* p = " nan(1) x";
  float f = 0;
  ASSERT_TRUE(scan_f(p, f));
  EXPECT_TRUE(std::isnan(f));
  EXPECT_STREQ(p, " x");

  p = "\t1e300;";
  double d = 0;
  ASSERT_TRUE(scan_lf(p, d));
  EXPECT_EQ(d, 1e300);
  EXPECT_STREQ(p, ";");
  // 0.1 must equal the double literal exactly, so scan_lf rounds straight to double.
  p = "0.1";
  ASSERT_TRUE(scan_lf(p, d));
  EXPECT_EQ(d, 0.1);
  p = "z";
  EXPECT_FALSE(scan_lf(p, d));
}

TEST(ScanWord, RunOfNonWhiteCharacters) {
  struct Case {
    const char* text;
    bool ok;
    const char* want;
    const char* rest;
  };
  const Case cases[] = {
      {"  abc def", true, "abc", " def"}, {"a\tb", true, "a", "\tb"},         {"\n\v\f\rx,y;z", true, "x,y;z", ""},
      {"", false, nullptr, nullptr},      {" \t\n", false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quoted(c.text));
    const char* p = c.text;
    // Starts non-empty, so a success shows that the word replaces the old value rather than
    // extending it.
    std::string w = "old";
    ASSERT_EQ(scan_s(p, w), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(w, c.want);
    EXPECT_STREQ(p, c.rest);
  }
  const std::string longword(100000, 'q');
  const char* p = longword.c_str();
  std::string w;
  ASSERT_TRUE(scan_s(p, w));
  EXPECT_EQ(w, longword);

  p = "  \t ";
  scan_ws(p);
  EXPECT_STREQ(p, "");
  p = " \n x";
  scan_ws(p);
  EXPECT_STREQ(p, "x");
}

TEST(ScanLit, BlanksMatchAnyWhiteSpaceOthersMatchExactly) {
  struct Case {
    const char* pattern;
    const char* text;
    bool ok;
    const char* rest;
  };
  // A white-space character in the pattern matches zero or more white space in the text, even at
  // the text's end. Other characters must match exactly, case included.
  const Case cases[] = {
      {"# A =", "#A   =1", true, "1"},  // a blank in the pattern matches none
      {"# A =", "#  \tA=1", true, "1"},
      {"# A =", "# B =", false, nullptr},
      {"a", "", false, nullptr},
      {" ", "", true, ""},
      {" ", "\n\n y", true, "y"},
      {"\n", "   y", true, "y"},  // any white space in the pattern
      {"ab", "abc", true, "c"},
      {"ab", "a", false, nullptr},
      {"", "x", true, "x"},
      {"x ", "x", true, ""},
      {"A", "a", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quoted(c.pattern) + " on " + quoted(c.text));
    const char* p = c.text;
    ASSERT_EQ(scan_lit(p, c.pattern), c.ok);
    if (c.ok) {
      EXPECT_STREQ(p, c.rest);
    }
  }
  // A terminator in the pattern never walks past the input's end.
  const char* p = "";
  EXPECT_FALSE(scan_lit(p, std::string_view("\0", 1)));
  p = "";
  EXPECT_FALSE(scan_lit(p, std::string_view("\0x", 2)));
}
