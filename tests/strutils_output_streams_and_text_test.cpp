// Output streams, the fixed-width splitters, the sequence filter, the
// amino-acid codes, case conversion and comment skipping.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "strutils.h"
#include "test_util.h"

namespace {

bool no_child_left() {
  int st = 0;
  errno = 0;
  return waitpid(-1, &st, WNOHANG) == -1 && errno == ECHILD;
}


// A text of `n` numbered lines.
std::string numbered_lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += "line ";
    s += std::to_string(i);
    s += " 0.5 1.5 2.5\n";
  }
  return s;
}

// Everything a stream holds from its position on.
std::string read_rest(std::FILE* fp) {
  std::string all;
  std::string line;
  while (read_line(fp, line)) all += line;
  return all;
}

// A line of `n` words "1".
std::string words_line(int n) {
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
    int n = -1;
    Ranged<float> v = gfvectorsplit(c.line, &n);
    ASSERT_EQ(n, static_cast<int>(c.want.size()));
    ASSERT_EQ(v.size(), c.want.size());
    for (int i = 0; i < n; ++i) EXPECT_EQ(v[i], c.want[static_cast<std::size_t>(i)]) << i;
  }
}

TEST(Gfvectorsplit, RefusesMaxwordsWordsBeforeConverting) {
  int n = -1;
  Ranged<float> v = gfvectorsplit(words_line(199), &n);
  EXPECT_EQ(n, 199);
  EXPECT_EQ(v[198], 1.0f);

  for (int words : {200, 5000}) {
    SCOPED_TRACE(words);
    n = -1;
    expect_exit([&] { gfvectorsplit(words_line(words), &n); }, 1,
                "fvectorsplit *n " + std::to_string(words) + " >= MAXWORDS 200\n", Channel::both);
    EXPECT_EQ(n, -1);
  }
}

// ---------------------------------------------------------------------------
// string_filter, codes, case

TEST(StringFilter, KeepsTheTwentyLettersAndMarksTheRest) {
  struct Case {
    std::string in, want;
  };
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
  for (const Single& c : {Single{"TRP", 'W'}, Single{"trp", 'X'}, Single{"ALANINE", 'A'}, Single{"AL", 'X'},
                          Single{"", 'X'}, Single{"XYZ", 'X'}, Single{" ALA", 'X'}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(single_letter_code(c.text), c.want);
  }
  struct Triple {
    char c;
    const char* want;
  };
  for (const Triple& c : {Triple{'W', "TRP"}, Triple{'B', "XXX"}, Triple{'w', "XXX"}, Triple{'\0', "XXX"}}) {
    SCOPED_TRACE(static_cast<int>(c.c));
    EXPECT_EQ(triple_letter_code(c.c), c.want);
  }
}

TEST(CaseConversion, InPlace) {
  std::string s = "AbC1 x\n";
  EXPECT_EQ(&lowercase(s), &s);
  EXPECT_EQ(s, "abc1 x\n");
  EXPECT_EQ(&uppercase(s), &s);
  EXPECT_EQ(s, "ABC1 X\n");
}

// ---------------------------------------------------------------------------
// skip_comments

TEST(SkipComments, LeavesTheStreamAfterTheCommentLines) {
  struct Case {
    std::string text;
    int next;  // the next character read afterwards
    const char* why;
  };
  const Case cases[] = {
      {"#a\n#b\nC D\n", 'C', "two comment lines"},
      {"#a\n#b\n", EOF, "only comments"},
      {"#a", EOF, "a comment without line end"},
      {"", EOF, "empty stream"},
      {"x#\n", 'x', "no comment"},
      {" #a\n", ' ', "a blank before '#' is no comment"},
      {"#" + std::string(3000, 'c') + "\nY", 'Y', "a long comment is skipped whole"},
      {std::string("#a\n\0Z", 5), 'Z', "a 0 byte ends the skipping and is consumed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MemFile f(c.text);
    skip_comments(f.fp);
    EXPECT_EQ(std::getc(f.fp), c.next);
  }
}

// ---------------------------------------------------------------------------
// stream_output

TEST(StreamOutput, StandardOutputForDashDash) {
  struct Case {
    int mode;
    const char* name;
    std::string message;
  };
  for (const Case& c : {Case{0, "--", ""}, Case{0, "--x", ""}, Case{1, "--", "# No compression for stdout\n"},
                        Case{2, "--", "# No gzip for stdout\n"}}) {
    SCOPED_TRACE(c.mode);
    CaptureOutput cap;
    int is_pipe = -1;
    OutputStream s = stream_output(c.name, &is_pipe, c.mode);
    EXPECT_EQ(is_pipe, 0);
    EXPECT_EQ(s.get(), out_stream());
    std::fputs("data\n", s.get());
    stream_close(s, is_pipe, c.name);
    std::fputs("more\n", out_stream());  // still open
    EXPECT_EQ(cap.out(), c.message + "data\nmore\n");
  }
}

TEST(StreamOutput, PlainFileIsCreatedOrEmptied) {
  TempDir dir;
  std::string name = dir.write("out.txt", "old contents that must go\n");
  int is_pipe = -1;
  OutputStream s = stream_output(name, &is_pipe, 0);
  EXPECT_EQ(is_pipe, 0);
  std::fputs("new\n", s.get());
  stream_close(s, is_pipe, name);
  EXPECT_FALSE(s.is_open());
  EXPECT_EQ(read_file(name), "new\n");
}

// Writes text through a compressing stream, then reads it back through
// stream_input, which recognises the format by its first bytes.
TEST(StreamOutput, CompressedStreamsReadBackThroughStreamInput) {
  TempDir dir;
  struct Case {
    int mode;
    std::string text;
    unsigned char second_byte;
    const char* why;
  };
  const Case cases[] = {
      {1, numbered_lines(2000), 0x9D, "compress, many lines"},
      {1, "a\n", 0x9D, "compress, a text it cannot shrink"},
      {2, numbered_lines(2000), 0x8B, "gzip, many lines"},
      {2, "", 0x8B, "gzip, nothing written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = (dir.path() / "out b;'q\".dat").string();  // never seen by a shell
    int is_pipe = -1;
    OutputStream s = stream_output(name, &is_pipe, c.mode);
    EXPECT_EQ(is_pipe, 1);
    std::fwrite(c.text.data(), 1, c.text.size(), s.get());
    stream_close(s, is_pipe, name);
    EXPECT_TRUE(no_child_left());

    std::string raw = read_file(name);
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), c.second_byte);

    std::string in_name = name;
    int in_pipe = 0;
    int compression = 0;
    InputStream in = stream_input(in_name, &in_pipe, &compression);
    EXPECT_EQ(in_pipe, 1);
    EXPECT_EQ(compression, c.mode);
    EXPECT_EQ(read_rest(in.get()), c.text);
    stream_close(in, in_pipe, in_name);
    EXPECT_TRUE(no_child_left());
  }
}

TEST(StreamOutput, Failures) {
  TempDir dir;
  const std::string missing_dir = (dir.path() / "no" / "such.txt").string();
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    int is_pipe = -1;
    expect_exit([&] { stream_output(missing_dir, &is_pipe, mode); }, 1, "Cannot write to " + missing_dir + "\n",
                Channel::err);
  }
  int is_pipe = -1;
  expect_exit([&] { stream_output("x", &is_pipe, 3); }, 1, "Unrecognised compression format 3 x!\n\n",
              Channel::err);
  expect_exit([&] { stream_output("--", &is_pipe, -1); }, 1, "Unrecognised compression format -1 --!\n\n",
              Channel::err);
  EXPECT_TRUE(no_child_left());
}

TEST(StreamOutput, CompressorThatCannotStartOrFails) {
  TempDir dir;
  const std::string name = (dir.path() / "out.gz").string();
  {
    Restore path;
    path.env("PATH", (dir.path() / "empty").string());
    int is_pipe = -1;
    expect_exit([&] { stream_output(name, &is_pipe, 2); }, 1, "Unable to compress file!\n\n", Channel::err);
  }
  EXPECT_TRUE(no_child_left());

  // A "gzip" that reads its input and fails.
  std::filesystem::create_directory(dir.path() / "bin");
  // The fake finds nothing on this PATH, so it names cat by its full path:
  // it must read all its input, or writing to it could raise SIGPIPE here.
  std::string fake = dir.write("bin/gzip", "#!/bin/sh\n/bin/cat >/dev/null\nexit 3\n");
  chmod(fake.c_str(), 0755);
  Restore path;
  path.env("PATH", (dir.path() / "bin").string());
  int is_pipe = -1;
  OutputStream s = stream_output(name, &is_pipe, 2);
  EXPECT_EQ(is_pipe, 1);
  std::fputs("text\n", s.get());
  expect_exit([&] { stream_close(s, is_pipe, name); }, 1, "Unable to close I/O process, file " + name + "!\n\n",
              Channel::err);
  EXPECT_TRUE(no_child_left());
}
