// The fixed-width splitters, the sequence filter, the amino-acid codes and
// case conversion.
#include <string>
#include <vector>

#include "strutils.h"
#include "test_util.h"

namespace {

// A line of `n` words "1".
std::string words_line(int n) {
  // Builds n words "1" joined by single blanks and ending in a line end, so words_line(3) gives "1
  // 1 1\n" and the word count is exactly n.
  std::string s;
  for (int i = 0; i < n; ++i) s += i == 0 ? "1" : " 1";
  s += '\n';
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// gsplit, gfvectorsplit

TEST(Gsplit, BlanksAndTabsSeparateUpToTheLineEnd) {
  struct Case {
    std::string line;
    std::vector<std::string> want;
  };
  const std::string long_word(100, 'w');
  const Case cases[] = {
      {"a\tb  c\n", {"a", "b", "c"}},
      {"  \t\n", {}},
      {"\n", {}},
      {"", {}},
      {"a", {"a"}},
      {"\t x,y \t", {"x,y"}},
      {"a b\nc d\n", {"a", "b"}},  // the first line end ends the line
      {"x\r\n", {"x\r"}},
      {long_word + " z", {long_word, "z"}},  // a word longer than a row is kept whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The vector starts with a word that no line holds, so an equal result shows that gsplit
    // clears it before filling it rather than appending.
    std::vector<std::string> words = {"stale"};
    EXPECT_EQ(gsplit(c.line, words), static_cast<int>(c.want.size()));
    EXPECT_EQ(words, c.want);
  }
}

TEST(Gfvectorsplit, ConvertsWordsWithPercentF) {
  struct Case {
    std::string line;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"0.5 -1 2e3\n", {0.5f, -1.0f, 2000.0f}},
      {"\t1.5x  +2\n", {1.5f, 2.0f}},  // the longest numeric prefix
      {"abc 7", {0.0f, 7.0f}},         // a word without a number gives 0
      {"0.1", {0.1f}},
      {"  \n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // n starts at -1 so the checks below show that the count was written through the pointer.
    int n = -1;
    Ranged<float> v = gfvectorsplit(c.line, &n);
    ASSERT_EQ(n, static_cast<int>(c.want.size()));
    ASSERT_EQ(v.size(), c.want.size());
    for (int i = 0; i < n; ++i) EXPECT_EQ(v[i], c.want[static_cast<std::size_t>(i)]) << i;
  }
}

TEST(Gfvectorsplit, RefusesMaxwordsWordsBeforeConverting) {
  int n = -1;
  // 199 words is one below the limit of 200 named in the message, so the line is still converted
  // and its last word sits at index 198.
  Ranged<float> v = gfvectorsplit(words_line(199), &n);
  EXPECT_EQ(n, 199);
  EXPECT_EQ(v[198], 1.0f);

  for (int words : {200, 5000}) {
    SCOPED_TRACE(words);
    n = -1;
    expect_exit([&] { gfvectorsplit(words_line(words), &n); }, 1,
                "fvectorsplit *n " + std::to_string(words) + " >= MAXWORDS 200\n", Channel::both);
    // n keeps its -1 because the count is refused before anything is stored through the pointer.
    EXPECT_EQ(n, -1);
  }
}

// ---------------------------------------------------------------------------
// string_filter, codes, case

TEST(StringFilter, KeepsTheTwentyLettersAndMarksTheRest) {
  struct Case {
    std::string in, want;
  };
  // Letters among the twenty are upper-cased and blanks are dropped. Every other character becomes
  // X, the line end included, so " a - b " keeps a as A and marks '-' and 'b' as X.
  const Case cases[] = {
      {"acd e1\n", "ACDEXX"},
      {"ARNDCQEGHILKMFPSTWYV", "ARNDCQEGHILKMFPSTWYV"},
      {"bjouxz", "XXXXXX"},
      {" a - b ", "AXX"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    // string_filter works in place and returns a reference to its own argument.
    EXPECT_EQ(&string_filter(s), &s);
    EXPECT_EQ(s, c.want);
  }
}

TEST(ProteinCodes, TableAndBothConversions) {
  const std::string one = "ACDEFGHIKLMNPQRSTVWY";
  const char* const three[] = {"ALA", "CYS", "ASP", "GLU", "PHE", "GLY", "HIS", "ILE", "LYS", "LEU",
                               "MET", "ASN", "PRO", "GLN", "ARG", "SER", "THR", "VAL", "TRP", "TYR"};
  for (std::size_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(three[i]);
    // Each table row holds the one-letter code at index 0 and the three-letter name from index 1
    // on, in the order of the one-letter string above.
    EXPECT_EQ(proteinlc[i][0], one[i]);
    EXPECT_STREQ(proteinlc[i].data() + 1, three[i]);
    EXPECT_EQ(triple_letter_code(one[i]), three[i]);
    EXPECT_EQ(single_letter_code(three[i]), one[i]);
  }
  EXPECT_EQ(proteinlc[20][0], '\0');

  struct Single {
    const char* text;
    char want;
  };
  // single_letter_code is case sensitive and matches only the first three characters, so "ALANINE"
  // gives A. It gives X for short, empty, unknown or blank-led text.
  for (const Single& c : {Single{"TRP", 'W'}, Single{"trp", 'X'}, Single{"ALANINE", 'A'}, Single{"AL", 'X'},
                          Single{"", 'X'}, Single{"XYZ", 'X'}, Single{" ALA", 'X'}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(single_letter_code(c.text), c.want);
  }
  struct Triple {
    char c;
    const char* want;
  };
  // Unknown codes, lower-case codes and the terminator all give "XXX".
  for (const Triple& c : {Triple{'W', "TRP"}, Triple{'B', "XXX"}, Triple{'w', "XXX"}, Triple{'\0', "XXX"}}) {
    SCOPED_TRACE(static_cast<int>(c.c));
    EXPECT_EQ(triple_letter_code(c.c), c.want);
  }
}

// Both conversions work in place and return their argument. They leave digits, blanks and the line
// end as they are.
TEST(CaseConversion, InPlace) {
  std::string s = "AbC1 x\n";
  EXPECT_EQ(&lowercase(s), &s);
  EXPECT_EQ(s, "abc1 x\n");
  EXPECT_EQ(&uppercase(s), &s);
  EXPECT_EQ(s, "ABC1 X\n");
}
