// Word splitting, number lists and the word-to-number conversions.
#include "strutils.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// split, strpos

TEST(Split, WordsAtSeparatorRuns) {
  struct Case {
    const char* set;
    std::string text;
    std::vector<std::string> want;
  };
  const std::string long_word(300, 'w');
  const Case cases[] = {
      {" ,\t", "0.5, 1.5\t2.5", {"0.5", "1.5", "2.5"}},
      {" ,\t", ",,a,,b,,", {"a", "b"}},
      {" ,\t", "  a", {"a"}},
      {" ", "1 2  3   ", {"1", "2", "3"}},
      {" ", "1,2", {"1,2"}},
      {" ", "1\t2", {"1\t2"}},
      {" ,\t", "1 2\n", {"1", "2\n"}},  // the line end is neither trimmed nor a separator
      {" ", "1 2\n", {"1", "2\n"}},
      {" ", "1 2 \n", {"1", "2", "\n"}},
      {" ", "a\t", {"a\t"}},     // only blanks are trimmed
      {" ,\t", "a \t ", {"a"}},  // the tab left by the trim is a separator here
      {" ,\t", "", {}},
      {" ,\t", "   ", {}},
      {" ,\t", ",,,", {}},
      {"", "a b  ", {"a b"}},  // no separators: one word, trailing blanks trimmed
      {"", "   ", {}},
      {" ", long_word + " x", {long_word, "x"}},  // words of any length stay whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("set " + quoted(c.set) + " text " + quoted(c.text));
    const Separators sep(c.set);
    EXPECT_EQ(split(c.text, sep), c.want);
  }
}

TEST(Split, DefaultSetIsBlankCommaTabAndBlankSetIsTheBlank) {
  EXPECT_EQ(default_separators().chars(), std::string(" ,\t"));
  EXPECT_EQ(blank_separators().chars(), std::string(" "));
  EXPECT_EQ(split("1,2 3"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(split("1,2 3", blank_separators()), (std::vector<std::string>{"1,2", "3"}));
}

TEST(Strpos, FirstIndexOrMinusOne) {
  struct Case {
    std::string text;
    int c;
    int want;
  };
  const Case cases[] = {
      {"ACDEFGHIKLMNPQRSTVWY", 'D', 2},
      {"ACDEFGHIKLMNPQRSTVWY", 'B', -1},
      {"ACDEFGHIKLMNPQRSTVWY", 'A', 0},
      {"ACDEFGHIKLMNPQRSTVWY", 'Y', 19},
      {"ABAB", 'B', 1},
      {"", 'A', -1},
      {"ABC", 0, -1},         // the terminator is never compared
      {"AXC", 'X' + 256, 1},  // compared as a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quoted(c.text) + " " + std::to_string(c.c));
    EXPECT_EQ(strpos(c.text, c.c), c.want);
  }
}

// ---------------------------------------------------------------------------
// Numbers of words

TEST(FvectorSplit, ConvertsEveryWordLikeStrtod) {
  int n = -1;
  Ranged<float> v = fvector_split("0.5 -1 2e-1 x", &n);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(v.lo(), 0);
  EXPECT_EQ(v.hi(), 3);
  EXPECT_EQ(v[0], 0.5f);
  EXPECT_EQ(v[1], -1.0f);
  EXPECT_EQ(v[2], 0.2f);
  EXPECT_EQ(v[3], 0.0f);

  v = fvector_split("", &n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(v.empty());
  v = fvector_split("  ,, ", &n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(v.empty());

  const Separators sep(" ");
  v = fvector_split("1 2\n", &n, sep);  // the last word is "2\n"
  ASSERT_EQ(n, 2);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  v = fvector_split("1,5 7", &n, sep);  // "1,5" is one word with the value 1
  ASSERT_EQ(n, 2);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 7.0f);
}

TEST(WordStrtod, LongestNumericPrefixNarrowedToFloat) {
  const Separators sep(" ");
  struct Case {
    std::string word;
    float want;
  };
  const float above_one = std::nextafter(1.0f, 2.0f);
  const Case cases[] = {
      {"2\n", 2.0f},
      {"5x", 5.0f},
      {".5", 0.5f},
      {"-.5", -0.5f},
      {"+3", 3.0f},
      {"1e", 1.0f},
      {"1e+", 1.0f},
      {"1e2", 100.0f},
      {".", 0.0f},
      {"-", 0.0f},
      {"\t7", 7.0f},  // strtod skips leading white space
      {"0x10", 16.0f},
      {"0x1p-1", 0.5f},
      {"0x", 0.0f},
      {"1,5", 1.0f},
      {"0.1", 0.1f},
      {"1e39", HUGE_VALF},
      {"-1e39", -HUGE_VALF},
      {"3.4028235e38", FLT_MAX},
      {"3.40282356e38", FLT_MAX},  // below the halfway point to 2^128
      {"3.4028236e38", HUGE_VALF},
      {"1e-50", 0.0f},
      {"inf", HUGE_VALF},
      {"-Infinity", -HUGE_VALF},
      // strtod first rounds this to exactly 1 + 2^-24, halfway between two
      // floats; the narrowing then rounds to even, which is 1. (strtof alone
      // would give the float above 1.)
      {"1.0000000596046447753906250000000001", 1.0f},
      {"1.00000005960464477539062500001", 1.0f},
      {"1.0000000596046449", above_one},  // nearer the double above the halfway point
      {std::string(400, '0') + "1.5", 1.5f},
      {std::string("1").append(400, '0'), HUGE_VALF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quoted(c.word));
    int n = 0;
    Ranged<float> v = fvector_split(c.word, &n, sep);
    ASSERT_EQ(n, 1);
    EXPECT_TRUE(same_bits(v[0], c.want)) << v[0] << " != " << c.want;
  }
  int n = 0;
  Ranged<float> v = fvector_split("nan -0", &n, sep);
  ASSERT_EQ(n, 2);
  EXPECT_TRUE(std::isnan(v[0]));
  EXPECT_TRUE(std::signbit(v[1]));
}

TEST(WordStrtod, AgreesWithStrtodBitForBit) {
  // Random words over the characters numbers are made of, compared with
  // strtod on a terminated copy: the fast path must never differ.
  std::mt19937 rng(12345);
  const std::string alphabet = "0123456789012345678901234567890123456789..--++eeEExXpPaAfFinINn \t";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(1, 30);
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string w;
    int len = length(rng);
    for (int k = 0; k < len; ++k) w += alphabet[pick(rng)];
    double got = word_strtod(w);
    double want = std::strtod(w.c_str(), nullptr);
    if (!(same_bits(got, want) || (std::isnan(got) && std::isnan(want)))) {
      if (++mismatches <= 5) ADD_FAILURE() << quoted(w) << ": " << got << " != " << want;
    }
  }
  // Digit strings of realistic shape, including hard rounding cases.
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> exponent(-330, 310);
  for (int i = 0; i < 200000; ++i) {
    std::string w = (i % 2) ? "-" : "";
    int len = length(rng);
    for (int k = 0; k < len; ++k) w += char('0' + digit(rng));
    if (i % 3 == 0) w.insert(w.size() / 2 + 1, 1, '.');
    if (i % 5 == 0) {
      w += 'e';
      w += std::to_string(exponent(rng));
    }
    double got = word_strtod(w);
    double want = std::strtod(w.c_str(), nullptr);
    if (!same_bits(got, want) && ++mismatches <= 5) ADD_FAILURE() << quoted(w) << ": " << got << " != " << want;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(AppendSplitValues, SameNumbersAsFvectorSplit) {
  const std::vector<std::string> lines = {
      "0.5, 1.5\t2.5",
      "  -1 2e-1 x  ",
      "",
      "1 2\n",
      "1 2 \n",
      "0x10 inf 1e39 .5 -",
      "7",
      "1.0000000596046447753906250000000001 3.14159265358979",
      // Words that begin like a short decimal and go on otherwise.
      "1.5e3 0x1A 1-2 5. -.5 -0 1.5x 0.4582,0.1 - -- 1..2",
      "123456789012345 1234567890123456 12345678901234.5 0.000000000000001 0.0000000000000001",
  };
  for (const char* set : {" ,\t", " "}) {
    const Separators sep(set);
    for (const std::string& line : lines) {
      SCOPED_TRACE("set " + quoted(set) + " line " + quoted(line));
      int n = -1;
      Ranged<float> want = fvector_split(line, &n, sep);
      std::vector<float> out = {42.0f};  // appended after what is there
      int got = append_split_values(line, out, sep);
      ASSERT_EQ(got, n);
      ASSERT_EQ(out.size(), static_cast<std::size_t>(n) + 1);
      EXPECT_EQ(out[0], 42.0f);
      for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(same_bits(out[static_cast<std::size_t>(i) + 1], want[i])) << "word " << i;
      }
    }
  }
}

TEST(AppendSplitValues, RandomLinesAgreeWithStrtod) {
  // Lines of words shaped like residue values, and some that only begin so,
  // at every length around the eight characters read at once.
  const Separators sep(" ,\t");
  std::mt19937 rng(777);
  const std::string chars = "0123456789012345678901234567890123456789....--eEx+";
  std::uniform_int_distribution<std::size_t> pick(0, chars.size() - 1);
  std::uniform_int_distribution<int> length(1, 12);
  std::uniform_int_distribution<int> count(1, 8);
  std::uniform_int_distribution<int> digit(0, 9);
  int mismatches = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string line;
    const int words = count(rng);
    for (int k = 0; k < words; ++k) {
      if (i % 2 == 0) {  // [-]d.dddd with a varying number of digits on each side
        if (digit(rng) < 3) line += '-';
        for (int n = digit(rng) % 4; n >= 0; --n) line += char('0' + digit(rng));
        line += '.';
        for (int n = digit(rng); n > 0; --n) line += char('0' + digit(rng));
      } else {
        for (int n = length(rng); n > 0; --n) line += chars[pick(rng)];
      }
      line += (k % 3 == 2) ? "," : (k % 5 == 4) ? " \t " : " ";
    }
    std::vector<float> got;
    const int n = append_split_values(line, got, sep);
    const std::vector<std::string> ws = split(line, sep);
    ASSERT_EQ(n, static_cast<int>(ws.size())) << quoted(line);
    for (std::size_t k = 0; k < ws.size(); ++k) {
      const double d = std::strtod(ws[k].c_str(), nullptr);
      const float want = std::fabs(d) > FLT_MAX ? std::copysign(HUGE_VALF, static_cast<float>(d))
                                                : static_cast<float>(d);
      if (!same_bits(got[k], want) && ++mismatches <= 5)
        ADD_FAILURE() << quoted(ws[k]) << " in " << quoted(line) << ": " << got[k] << " != " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(AppendSplitValues, RunsOfTheCommonFormAgreeWithStrtod) {
  // Values of one digit, the point and one to four decimals are read two at
  // a time: runs of them that stop in every way (another number of
  // decimals, a sign, a second separator, a character that is no digit, a
  // fifth decimal, an exponent), each line also cut at every length, so that
  // its end falls at every place of a value and of the last characters.
  const std::vector<std::string> lines = {
      "0.1234 0.5678 0.9012 0.3456 0.7890 0.1234 0.5678 0.9012 0.3456",
      "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0 1.1 2.2 3.3",
      "0.12 0.34 0.56 0.78 0.90 0.12 0.34 0.56 9.99",
      "0.123 0.456 0.789 0.012 0.345 0.678 0.901",
      "0.1234 0.5678 -0.9012 0.3456 0.7890 -0.1234 -0.5678 0.0000 -0.0000 0.5",
      "0.1234 0.5678  0.9012 0.3456\t0.7890,0.1234 ,0.5678 0.9012",
      "0.1234 0.5678 0.90123 0.3456 0.7890 0.12345 0.5678 0.9012 0.3456",
      "0.1234 0.5678 0.901x 0.3456 0.7890 0.123. 0.5678 0.9012 0.3456",
      "0.1234 0.5678 0.9012 0.345 0.7890 0.12 0.5678 0.9 0.3456 0.7890",
      "0.1234 0.5678 0.9012 10.345 0.7890 00.1234 0.5678 .9012 0.3456",
      "0.1234 0.5678 0.9012 0.3.45 0.7890 0.1234e1 0.5678 0.9012E-1 0.3456",
      "9.9999 9.9999 0.0001 1.0000 0.0000 7.5000 0.0001 0.0001 0.0001\r",
      "0.1234 0.5678 +0.9012 0.3456 0.7890 0.1234 0x5678 0.9012 0.3456\n",
      "1.5 2.5 3.5 4.5 0.1234 0.5678 1.5 2.5 0.125 0.375 0.625",
  };
  int mismatches = 0;
  for (const char* set : {" ,\t", " "}) {
    const Separators sep(set);
    for (const std::string& full : lines) {
      for (std::size_t len = 0; len <= full.size(); ++len) {
        const std::string line = full.substr(0, len);
        std::vector<float> got;
        const int n = append_split_values(line, got, sep);
        const std::vector<std::string> ws = split(line, sep);
        ASSERT_EQ(n, static_cast<int>(ws.size())) << quoted(set) << " " << quoted(line);
        ASSERT_EQ(got.size(), ws.size()) << quoted(line);
        for (std::size_t k = 0; k < ws.size(); ++k) {
          const float want = static_cast<float>(std::strtod(ws[k].c_str(), nullptr));
          if (!same_bits(got[k], want) && ++mismatches <= 5)
            ADD_FAILURE() << quoted(ws[k]) << " in " << quoted(line) << ": " << got[k] << " != " << want;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(AppendSplitValues, EveryValueOfTheCommonFormAsStrtodGivesIt) {
  // One digit, the point and f decimals, read as m * 10^-f: every such value
  // for f up to 5, with and without a sign, and a million random ones of six
  // and seven decimals, in lines of 20 (read two at a time, alone, and from
  // the copy of a line's last characters).
  const Separators sep(" ");
  std::mt19937 rng(2024);
  int mismatches = 0;
  char word[48];
  for (int f = 1; f <= 7; ++f) {
    long long limit = 10;
    for (int i = 0; i < f; ++i) limit *= 10;
    const long long n = f <= 5 ? limit : 1000000;
    std::uniform_int_distribution<long long> pick(0, limit - 1);
    std::string line;
    std::vector<std::string> words;
    for (long long i = 0; i < n; ++i) {
      const long long m = f <= 5 ? i : pick(rng);
      const long long scale = limit / 10;
      std::snprintf(word, sizeof word, "%s%lld.%0*lld", i % 7 == 3 ? "-" : "", m / scale, f, m % scale);
      words.emplace_back(word);
      line += word;
      line += ' ';
      if (words.size() == 20 || i + 1 == n) {
        std::vector<float> got;
        ASSERT_EQ(append_split_values(line, got, sep), static_cast<int>(words.size())) << line;
        for (std::size_t k = 0; k < words.size(); ++k) {
          const float want = static_cast<float>(std::strtod(words[k].c_str(), nullptr));
          if (!same_bits(got[k], want) && ++mismatches <= 5)
            ADD_FAILURE() << words[k] << ": " << got[k] << " != " << want;
        }
        line.clear();
        words.clear();
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(AppendSplitValues, SeparatorsInsideNumbersCutThem) {
  // A separator set with a point, a sign or a digit splits what would read
  // as one number: the words are those fvector_split finds.
  const std::vector<std::string> lines = {"0.1234 0.5678 0.9012 0.3456 0.7890", "-1.5-2.25 3.-4", "10.50 0.0505 5.5",
                                          "0.1234"};
  for (const char* set : {" .", "-", "5 ", " 0", ""}) {
    const Separators sep(set);
    for (const std::string& line : lines) {
      SCOPED_TRACE("set " + quoted(set) + " line " + quoted(line));
      int n = -1;
      Ranged<float> want = fvector_split(line, &n, sep);
      std::vector<float> got;
      ASSERT_EQ(append_split_values(line, got, sep), n);
      ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) EXPECT_TRUE(same_bits(got[static_cast<std::size_t>(i)], want[i])) << "word " << i;
    }
  }
}

TEST(AppendSplitValues, LongLinesWithOtherWordsAnywhere) {
  // The short decimals are converted in batches: lines of up to 100 values
  // with a word that is no short decimal at every place, or none.
  const Separators sep(" ,\t");
  for (int n : {1, 31, 32, 33, 63, 64, 65, 100}) {
    for (int other = -1; other < n; ++other) {
      std::string line;
      for (int i = 0; i < n; ++i) {
        if (i == other) {
          line += "1e-7";
        } else {
          line += i % 3 == 0 ? "-0." : "0.";
          line += std::to_string(1000 + 37 * i);
        }
        line += i % 4 == 3 ? "," : " ";
      }
      SCOPED_TRACE(line);
      int count = -1;
      Ranged<float> want = fvector_split(line, &count, sep);
      std::vector<float> got;
      ASSERT_EQ(append_split_values(line, got, sep), count);
      ASSERT_EQ(count, n);
      ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) ASSERT_TRUE(same_bits(got[static_cast<std::size_t>(i)], want[i])) << "word " << i;
    }
  }
}

TEST(WordStrtod, ShortDecimalsMatchStrtodExactly) {
  // Every value with four decimals below 10 (the usual residue value), and
  // decimals of 15 digits, where the quotient of two exact doubles is used.
  int mismatches = 0;
  char buf[40];
  for (int i = 0; i < 100000; ++i) {
    for (const char* sign : {"", "-"}) {
      int n = std::snprintf(buf, sizeof buf, "%s%d.%04d", sign, i / 10000, i % 10000);
      double got = word_strtod(std::string_view(buf, static_cast<std::size_t>(n)));
      if (!same_bits(got, std::strtod(buf, nullptr)) && ++mismatches <= 5) ADD_FAILURE() << buf;
    }
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const unsigned long long m = rng() % 1000000000000000ull;  // up to 15 digits
    const int point = static_cast<int>(rng() % 16);
    std::string w = std::to_string(m);
    if (point < static_cast<int>(w.size())) w.insert(w.size() - static_cast<std::size_t>(point), 1, '.');
    double got = word_strtod(w);
    if (!same_bits(got, std::strtod(w.c_str(), nullptr)) && ++mismatches <= 5) ADD_FAILURE() << w;
  }
  EXPECT_EQ(mismatches, 0);
}
