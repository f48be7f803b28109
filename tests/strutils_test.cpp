#include "strutils.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Puts the separator set back at the end of a test.
struct SepGuard : Restore {
  SepGuard() { keep(sepchars); }
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Reads the rest of a stream through read_line.
std::string read_all(std::FILE* fp) {
  std::string all;
  std::string line;
  while (read_line(fp, line)) all += line;
  return all;
}

// True when this process has no child left, running or unreaped.
bool no_child_left() {
  int st = 0;
  errno = 0;
  return waitpid(-1, &st, WNOHANG) == -1 && errno == ECHILD;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A text of numbered lines, `n` of them.
std::string numbered_lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + " 0.5 1.5 2.5 some words to fill it\n";
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// split, strpos

TEST(Split, WordsAtSeparatorRuns) {
  SepGuard guard;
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
      {" ", "a\t", {"a\t"}},          // only blanks are trimmed
      {" ,\t", "a \t ", {"a"}},       // the tab left by the trim is a separator here
      {" ,\t", "", {}},
      {" ,\t", "   ", {}},
      {" ,\t", ",,,", {}},
      {"", "a b  ", {"a b"}},         // no separators: one word, trailing blanks trimmed
      {"", "   ", {}},
      {" ", long_word + " x", {long_word, "x"}},  // words of any length stay whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("set " + quoted(c.set) + " text " + quoted(c.text));
    def_sepchars(c.set);
    EXPECT_EQ(split(c.text), c.want);
  }
}

TEST(Split, SeparatorSetStartsWithBlankCommaTab) {
  // A fresh process starts with blank, comma and tab; tests restore it.
  EXPECT_EQ(sepchars, std::string(" ,\t"));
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
      {"ABC", 0, -1},           // the terminator is never compared
      {"AXC", 'X' + 256, 1},    // compared as a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quoted(c.text) + " " + std::to_string(c.c));
    EXPECT_EQ(strpos(c.text, c.c), c.want);
  }
}

// ---------------------------------------------------------------------------
// Numbers of words

TEST(FvectorSplit, ConvertsEveryWordLikeStrtod) {
  SepGuard guard;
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

  def_sepchars(" ");
  v = fvector_split("1 2\n", &n);  // the last word is "2\n"
  ASSERT_EQ(n, 2);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  v = fvector_split("1,5 7", &n);  // "1,5" is one word with the value 1
  ASSERT_EQ(n, 2);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 7.0f);
}

TEST(WordStrtod, LongestNumericPrefixNarrowedToFloat) {
  SepGuard guard;
  def_sepchars(" ");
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
      {"1" + std::string(400, '0'), HUGE_VALF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quoted(c.word));
    int n = 0;
    Ranged<float> v = fvector_split(c.word, &n);
    ASSERT_EQ(n, 1);
    EXPECT_TRUE(same_bits(v[0], c.want)) << v[0] << " != " << c.want;
  }
  int n = 0;
  Ranged<float> v = fvector_split("nan -0", &n);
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
  SepGuard guard;
  const std::vector<std::string> lines = {
      "0.5, 1.5\t2.5", "  -1 2e-1 x  ", "", "1 2\n", "1 2 \n", "0x10 inf 1e39 .5 -", "7",
      "1.0000000596046447753906250000000001 3.14159265358979",
      // Words that begin like a short decimal and go on otherwise.
      "1.5e3 0x1A 1-2 5. -.5 -0 1.5x 0.4582,0.1 - -- 1..2",
      "123456789012345 1234567890123456 12345678901234.5 0.000000000000001 0.0000000000000001",
  };
  for (const char* set : {" ,\t", " "}) {
    def_sepchars(set);
    for (const std::string& line : lines) {
      SCOPED_TRACE("set " + quoted(set) + " line " + quoted(line));
      int n = -1;
      Ranged<float> want = fvector_split(line, &n);
      std::vector<float> out = {42.0f};  // appended after what is there
      int got = append_split_values(line, out);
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
  SepGuard guard;
  def_sepchars(" ,\t");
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
    const int n = append_split_values(line, got);
    const std::vector<std::string> ws = split(line);
    ASSERT_EQ(n, static_cast<int>(ws.size())) << quoted(line);
    for (std::size_t k = 0; k < ws.size(); ++k) {
      const double d = std::strtod(ws[k].c_str(), nullptr);
      const float want = std::fabs(d) > FLT_MAX ? std::copysign(HUGE_VALF, static_cast<float>(d)) : static_cast<float>(d);
      if (!same_bits(got[k], want) && ++mismatches <= 5)
        ADD_FAILURE() << quoted(ws[k]) << " in " << quoted(line) << ": " << got[k] << " != " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// ---------------------------------------------------------------------------
// Scanning primitives

TEST(ScanInt, ScanfIntegerConversions) {
  struct Case {
    char conv;  // 'i', 'd' or 'l' (%ld)
    const char* text;
    bool ok;
    long want;
    const char* rest;
  };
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
    if (c.conv == 'l') {
      long v = 0;
      ok = scan_ld(p, v);
      got = v;
    } else {
      int v = 0;
      ok = c.conv == 'i' ? scan_i(p, v) : scan_d(p, v);
      got = v;
    }
    ASSERT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_EQ(got, c.want);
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
      {"  abc def", true, "abc", " def"},
      {"a\tb", true, "a", "\tb"},
      {"\n\v\f\rx,y;z", true, "x,y;z", ""},
      {"", false, nullptr, nullptr},
      {" \t\n", false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quoted(c.text));
    const char* p = c.text;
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
  const Case cases[] = {
      {"# A =", "#A   =1", true, "1"},    // a blank in the pattern matches none
      {"# A =", "#  \tA=1", true, "1"},
      {"# A =", "# B =", false, nullptr},
      {"a", "", false, nullptr},
      {" ", "", true, ""},
      {" ", "\n\n y", true, "y"},
      {"\n", "   y", true, "y"},          // any white space in the pattern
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

// ---------------------------------------------------------------------------
// read_line

TEST(ReadLine, WholeLinesWithTheirNewlines) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a\nb", {"a\n", "b"}},
      {"a\nb\n", {"a\n", "b\n"}},
      {"", {}},
      {"\n\n", {"\n", "\n"}},
      {"x\r\n", {"x\r\n"}},
      {std::string("ab\0cd\nef\n", 9), {"ab", "ef\n"}},  // a NUL ends the text of its line
      {std::string("\0\n", 2), {""}},
      {std::string("x\0", 2), {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quoted(c.text));
    MemFile f(c.text);
    std::vector<std::string> got;
    std::string line = "old";
    while (read_line(f.fp, line)) got.push_back(line);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(line, "");
    EXPECT_FALSE(read_line(f.fp, line));
  }
}

TEST(ReadLine, LinesOfMegabytesAreReadWhole) {
  std::string big(5 * 1024 * 1024 + 7, 'x');
  big[123456] = 'y';
  for (bool final_newline : {true, false}) {
    SCOPED_TRACE(final_newline ? "with newline" : "without newline");
    std::string text = "first\n" + big + "\n" + big + (final_newline ? "\n" : "");
    MemFile f(text);
    std::string line;
    ASSERT_TRUE(read_line(f.fp, line));
    EXPECT_EQ(line, "first\n");
    ASSERT_TRUE(read_line(f.fp, line));
    EXPECT_EQ(line, big + "\n");
    ASSERT_TRUE(read_line(f.fp, line));
    EXPECT_EQ(line, final_newline ? big + "\n" : big);
    EXPECT_FALSE(read_line(f.fp, line));
  }
}

// ---------------------------------------------------------------------------
// Input streams

class StreamInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // A decompressor that never ends would hang the test: make that a failure.
    alarm(120);
    ASSERT_EQ(run_shell("command -v gzip >/dev/null && command -v compress >/dev/null && "
                        "command -v uncompress >/dev/null"),
              0)
        << "gzip, compress and uncompress are needed";
    text_ = "first line\n# a comment\n0.5 1.5 2.5\nlast line without newline";
    plain_ = dir_.write("plain.txt", text_);
  }
  void TearDown() override { alarm(0); }

  // Compresses `from` into `to` with a shell command such as "gzip -c"
  // ("compress" needs -f to write data that came out no smaller).
  std::string make(const std::string& cmd, const std::string& from, const std::string& to_name) {
    std::string to = (dir_.path() / to_name).string();
    EXPECT_EQ(run_shell(cmd + " < '" + from + "' > '" + to + "'"), 0);
    return to;
  }

  // Opens, reads to the end and closes; checks the codes.
  std::string read_through(std::string name, int want_pipe, int want_compression) {
    int is_pipe = -1;
    int compression = -1;
    InputStream in = stream_input(name, &is_pipe, &compression);
    EXPECT_TRUE(in.is_open());
    EXPECT_EQ(is_pipe, want_pipe);
    EXPECT_EQ(compression, want_compression);
    std::string got = read_all(in.get());
    stream_close(in, is_pipe, name);
    EXPECT_FALSE(in.is_open());
    return got;
  }

  TempDir dir_;
  std::string text_;
  std::string plain_;
};

TEST_F(StreamInput, CompressedDataIsRecognisedByItsFirstBytesNotItsName) {
  std::string gz_as_txt = make("gzip -c", plain_, "a.txt");
  std::string z_as_bin = make("compress -c -f", plain_, "data.bin");
  std::string gz = make("gzip -c", plain_, "a.gz");
  std::string plain_as_gz = dir_.write("b.gz", text_);
  std::string plain_as_z = dir_.write("c.Z", text_);

  EXPECT_EQ(read_through(gz_as_txt, 1, 2), text_);
  EXPECT_EQ(read_through(gz, 1, 2), text_);
  EXPECT_EQ(read_through(z_as_bin, 1, 1), text_);
  EXPECT_EQ(read_through(plain_as_gz, 0, 0), text_);
  EXPECT_EQ(read_through(plain_as_z, 0, 0), text_);
  EXPECT_EQ(read_through(plain_, 0, 0), text_);
  EXPECT_TRUE(no_child_left());
}

TEST_F(StreamInput, ShortPlainFilesReadFromTheirFirstByte) {
  EXPECT_EQ(read_through(dir_.write("empty", ""), 0, 0), "");
  EXPECT_EQ(read_through(dir_.write("one", "A"), 0, 0), "A");
  EXPECT_EQ(read_through(dir_.write("nul", std::string(1, '\0')), 0, 0), "");
  EXPECT_EQ(read_through(dir_.write("8b", "\x8b\x1f"), 0, 0), "\x8b\x1f");
  // An empty gzip stream decompresses to nothing.
  EXPECT_EQ(read_through(make("gzip -c", dir_.write("e", ""), "e.gz"), 1, 2), "");
}

TEST_F(StreamInput, UnknownMagicAndMissingFilesEndTheProcess) {
  for (const std::string& contents : {std::string("\x1f"), std::string("\x1f" "A"), std::string("\x1f\x1f" "abc")}) {
    SCOPED_TRACE(quoted(contents));
    std::string name = dir_.write("bad", contents);
    int is_pipe = -1;
    int compression = -1;
    expect_exit([&] { stream_input(name, &is_pipe, &compression); }, 1,
                "Unrecognised compression format " + name + "!\n\n", Channel::err);
  }
  std::string missing = (dir_.path() / "no such file").string();
  int is_pipe = -1;
  int compression = -1;
  expect_exit([&] { stream_input(missing, &is_pipe, &compression); }, 1,
              "Unable to open(r) file " + missing + "\n", Channel::err);
  EXPECT_TRUE(no_child_left());
}

TEST_F(StreamInput, DoubleDashIsStandardInputAndStaysOpen) {
  const int before = fcntl(STDIN_FILENO, F_GETFD);
  for (std::string name : {"--", "--x", "--anything/at all"}) {
    SCOPED_TRACE(name);
    const std::string given = name;
    int is_pipe = -1;
    int compression = -1;
    {
      InputStream in = stream_input(name, &is_pipe, &compression);
      EXPECT_EQ(in.get(), stdin);
      EXPECT_EQ(is_pipe, 0);
      EXPECT_EQ(compression, 0);
      EXPECT_EQ(name, given);
      stream_close(in, is_pipe, name);
    }
    EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFD), before);
  }
}

TEST_F(StreamInput, TruncatedGzipFailsWhenClosed) {
  std::string big = numbered_lines(20000);
  std::string src = dir_.write("big.txt", big);
  std::string gz = make("gzip -c", src, "big.gz");
  std::string data = read_file(gz);
  std::string cut = dir_.write("cut.gz", data.substr(0, data.size() / 2));

  // The decompressor's own complaint goes nowhere; watch file descriptor 2.
  std::string errlog = (dir_.path() / "stderr.log").string();
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int fd = open(errlog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, STDERR_FILENO);
  close(fd);

  int is_pipe = -1;
  int compression = -1;
  std::string name = cut;
  InputStream in = stream_input(name, &is_pipe, &compression);
  std::string got = read_all(in.get());
  ExitResult r = catch_exit([&] { stream_close(in, is_pipe, name); });

  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);

  EXPECT_LT(got.size(), big.size());
  EXPECT_EQ(got, big.substr(0, got.size()));  // the text simply ends early
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.message, "Unable to close I/O process, file " + cut + "!\n\n");
  EXPECT_EQ(static_cast<int>(r.channel), static_cast<int>(Channel::err));
  EXPECT_EQ(read_file(errlog), "");
  EXPECT_TRUE(no_child_left());
}

TEST_F(StreamInput, ClosingALargeStreamEarlyIsNoError) {
  std::string src = dir_.write("big.txt", numbered_lines(200000));  // about 9 MB
  for (const char* cmd : {"gzip -c", "compress -c -f"}) {
    SCOPED_TRACE(cmd);
    std::string name = make(cmd, src, "big.cmp");
    int is_pipe = -1;
    int compression = -1;
    InputStream in = stream_input(name, &is_pipe, &compression);
    std::string line;
    ASSERT_TRUE(read_line(in.get(), line));
    EXPECT_EQ(line, "line 0 0.5 1.5 2.5 some words to fill it\n");
    ExitResult r = catch_exit([&] { stream_close(in, is_pipe, name); });
    EXPECT_FALSE(r.ended) << r.message;
    EXPECT_TRUE(no_child_left());
  }
}

TEST_F(StreamInput, StreamsOpenTogetherCloseIndependently) {
  // Each decompressor must see only its own pipe: were the second one to hold
  // the first pipe too, closing the first would wait for ever.
  std::string src = dir_.write("big.txt", numbered_lines(200000));
  std::string a = make("gzip -c", src, "a.gz");
  std::string b = make("gzip -c", src, "b.gz");
  int pa = -1, ca = -1, pb = -1, cb = -1;
  InputStream ia = stream_input(a, &pa, &ca);
  InputStream ib = stream_input(b, &pb, &cb);
  std::string line;
  ASSERT_TRUE(read_line(ia.get(), line));
  ASSERT_TRUE(read_line(ib.get(), line));
  stream_close(ia, pa, a);
  EXPECT_EQ(read_all(ib.get()).size() + line.size(), read_file(src).size());
  stream_close(ib, pb, b);
  EXPECT_TRUE(no_child_left());
}

TEST_F(StreamInput, DestroyingAnOpenPipeReapsTheChild) {
  std::string src = dir_.write("big.txt", numbered_lines(100000));
  std::string name = make("gzip -c", src, "big.gz");
  int is_pipe = -1;
  int compression = -1;
  {
    InputStream in = stream_input(name, &is_pipe, &compression);
    EXPECT_GT(in.child(), 0);
    std::string line;
    ASSERT_TRUE(read_line(in.get(), line));
    InputStream moved = std::move(in);
    EXPECT_FALSE(in.is_open());
    EXPECT_TRUE(moved.is_open());
  }
  EXPECT_TRUE(no_child_left());
}

TEST_F(StreamInput, AwkwardNamesArePassedUnaltered) {
  const std::string awkward = "a b;c 'q' \"dq\" $RESPRED_SURELY_UNSET_VAR & |x| `y`.gz";
  ASSERT_EQ(std::getenv("RESPRED_SURELY_UNSET_VAR"), nullptr);
  std::string gz = (dir_.path() / awkward).string();
  std::filesystem::copy_file(make("gzip -c", plain_, "tmp.gz"), gz);
  std::string name = gz;
  EXPECT_EQ(read_through(name, 1, 2), text_);
  std::string z = gz + ".Z";
  std::filesystem::copy_file(make("compress -c -f", plain_, "tmp.Z"), z);
  EXPECT_EQ(read_through(z, 1, 1), text_);
  EXPECT_TRUE(no_child_left());
}

TEST_F(StreamInput, NameBeginningWithDashIsNoOption) {
  make("gzip -c", plain_, "-d.gz");
  make("compress -c -f", plain_, "-c.Z");
  std::string got_gz, got_z;
  {
    Restore restore;
    restore.cwd(dir_.path());
    got_gz = read_through("-d.gz", 1, 2);
    got_z = read_through("-c.Z", 1, 1);
  }
  EXPECT_EQ(got_gz, text_);
  EXPECT_EQ(got_z, text_);
}

TEST_F(StreamInput, DollarReferencesAreExpandedInTheCallersName) {
  make("gzip -c", plain_, "a.gz");
  Restore env;
  env.env("RESPRED_STREAM_TEST_DIR", dir_.path().string());
  std::string name = "$RESPRED_STREAM_TEST_DIR/a.gz";
  int is_pipe = -1;
  int compression = -1;
  InputStream in = stream_input(name, &is_pipe, &compression);
  EXPECT_EQ(name, (dir_.path() / "a.gz").string());
  EXPECT_EQ(read_all(in.get()), text_);
  stream_close(in, is_pipe, name);
}

TEST_F(StreamInput, DecompressorThatCannotStartEndsTheProcess) {
  std::string name = make("gzip -c", plain_, "a.gz");
  const std::string empty_dir = (dir_.path() / "nothing here").string();
  std::filesystem::create_directory(empty_dir);
  int is_pipe = -1;
  int compression = -1;
  ExitResult r;
  {
    Restore path;
    path.env("PATH", empty_dir);
    r = catch_exit([&] { stream_input(name, &is_pipe, &compression); });
  }
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.message, "Unable to decompress file >" + name + "<!\n\n");
  EXPECT_EQ(static_cast<int>(r.channel), static_cast<int>(Channel::err));
  EXPECT_TRUE(no_child_left());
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
