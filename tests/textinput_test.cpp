// TextInput: the companions' one input object. Its lines as read and without
// their line ends, its line count, how a file that cannot be opened ends the
// run, and read errors that name the input.

#include "textinput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "readerr.h"
#include "test_util.h"

namespace {

struct Line {
  std::string raw;
  std::string line;
  long no;
};

std::vector<Line> lines_of(const std::string& path) {
  TextInput in(path);
  std::vector<Line> got;
  while (in.next()) got.push_back({std::string(in.raw()), std::string(in.line()), in.line_no()});
  in.close();
  return got;
}

bool operator==(const Line& a, const Line& b) { return a.raw == b.raw && a.line == b.line && a.no == b.no; }
void PrintTo(const Line& l, std::ostream* os) {
  *os << '{' << testing::PrintToString(l.raw) << ", " << testing::PrintToString(l.line) << ", " << l.no << '}';
}

}  // namespace

TEST(TextInput, LinesAsReadAndWithoutTheirLineEnds) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Line> want;
  };
  const std::vector<Case> cases = {
      {"LF", "a b\nc\n", {{"a b\n", "a b", 1}, {"c\n", "c", 2}}},
      {"CRLF, removed whole", "a\r\nb\r\n", {{"a\r\n", "a", 1}, {"b\r\n", "b", 2}}},
      {"one CR only", "a\r\r\n", {{"a\r\r\n", "a\r", 1}}},
      {"a CR inside stays", "a\rb\n", {{"a\rb\n", "a\rb", 1}}},
      {"a last line without its end", "a\nb", {{"a\n", "a", 1}, {"b", "b", 2}}},
      {"a last line ending in CR", "a\r", {{"a\r", "a", 1}}},
      {"empty lines count", "\n\r\n\n", {{"\n", "", 1}, {"\r\n", "", 2}, {"\n", "", 3}}},
      {"a NUL ends the line's text", std::string("ab\0cd\nef\n", 9), {{"ab", "ab", 1}, {"ef\n", "ef", 2}}},
      {"no line", "", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lines_of(dir.write("in.txt", c.text)), c.want);
  }
}

TEST(TextInput, GzipAndStandardInputReadAlike) {
  TempDir dir;
  const std::string plain = dir.write("in.txt", "x 1\r\ny 2\n");
  ASSERT_EQ(run_shell("gzip -c '" + plain + "' > '" + plain + ".gz'"), 0);
  const std::vector<Line> want = {{"x 1\r\n", "x 1", 1}, {"y 2\n", "y 2", 2}};
  EXPECT_EQ(lines_of(plain + ".gz"), want);

  std::FILE* saved = stdin;
  stdin = std::fopen(plain.c_str(), "r");
  ASSERT_NE(stdin, nullptr);
  const std::vector<Line> got = lines_of("-");
  std::fclose(stdin);
  stdin = saved;
  EXPECT_EQ(got, want);
}

// A file that cannot be opened: the companions' message says why; the
// stream layer's own stays respred's.
TEST(TextInput, AFileThatCannotBeOpened) {
  TempDir dir;
  const std::string missing = (dir.path() / "none.txt").string();
  const std::string folder = dir.path().string();
  using O = TextInput::Opening;
  struct Case {
    std::string name;
    O opening;
    std::string message;
  };
  const std::vector<Case> cases = {
      {missing, O::dash_stdin, "Error. Cannot open " + missing + ": No such file or directory\n"},
      {missing, O::checked, "Error. Cannot open " + missing + ": No such file or directory\n"},
      {folder, O::checked, "Error. Cannot open " + folder + ": Is a directory\n"},
      {missing, O::plain, "Unable to open(r) file " + missing + "\n"},
      {folder, O::plain, "Unable to open(r) file " + folder + "\n"},
      {"--x", O::dash_stdin, "Error. Cannot open --x: a file name may not begin with \"--\" (use ./--x)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_exit([&] { TextInput in(c.name, c.opening); }, 1, c.message, Channel::err);
  }
  expect_exit([&] { check_readable(missing); }, 1, cases[0].message, Channel::err);
  EXPECT_FALSE(catch_exit([] { check_readable("--"); }).ended);  // standard input: left to the opening
}

// A read error names the input as its object holds it, with no name
// registered for its stream.
TEST(TextInput, AReadErrorNamesTheInput) {
  TempDir dir;
  const auto failing = [&] {
    // Reading a folder's descriptor fails with EISDIR.
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::FILE* fp = fd < 0 ? nullptr : fdopen(fd, "r");
    if (fp == nullptr) ADD_FAILURE() << "cannot open the folder";
    return InputStream(fp, -1, true);
  };
  const std::string message = "Error. Cannot read file shard.txt: Is a directory\n";
  expect_exit(
      [&] {
        TextInput in(failing(), "shard.txt");
        in.next();
      },
      1, message, Channel::err);
  expect_exit(
      [&] {
        TextInput in(failing(), "shard.txt");
        char buf[8];
        in.read_bytes(buf, sizeof buf);
      },
      1, message, Channel::err);
  // The same words as the library's FILE* readers.
  expect_exit([&] { TextInput(failing(), "shard.txt").read_failed(EIO); }, 1,
              "Error. Cannot read file shard.txt: Input/output error\n", Channel::err);
  expect_exit([&] { TextInput(failing(), "shard.txt").read_failed(0); }, 1,
              "Error. Cannot read file shard.txt: read error\n", Channel::err);
}

// Bytes read after lines go on from where the lines stopped; the lines they
// pass are counted by their reader, and the messages name the line.
TEST(TextInput, BytesAfterLinesAndMessagesAtALine) {
  TempDir dir;
  TextInput in(dir.write("in.txt", "head\nrow 1\nrow 2\n"));
  ASSERT_TRUE(in.next());
  char buf[64];
  const std::size_t n = in.read_bytes(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), "row 1\nrow 2\n");
  EXPECT_EQ(in.read_bytes(buf, sizeof buf), 0u);
  in.count_lines(2);
  EXPECT_EQ(in.line_no(), 3);
  EXPECT_FALSE(in.next());
  expect_exit([&] { in.fail("no %s", "value"); }, 1, "Error. " + dir.path().string() + "/in.txt line 3: no value\n",
              Channel::err);
  expect_exit([&] { in.fail_at(1, "header"); }, 1, "Error. " + dir.path().string() + "/in.txt line 1: header\n",
              Channel::err);
  in.close();
  EXPECT_FALSE(in.next());
}

// Readers on several threads name, look up and forget their streams at once
// (two prediction runs in one process): each finds its own names.
TEST(StreamNames, ManyThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kStreams = 300;
  std::vector<std::FILE*> streams;
  for (int i = 0; i < kThreads * kStreams; ++i) {
    streams.push_back(std::tmpfile());
    ASSERT_NE(streams.back(), nullptr);
  }
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kStreams; ++i) stream_name_set(streams[t * kStreams + i], cformat("t%d.%d", t, i));
        for (int i = 0; i < kStreams; ++i)
          wrong[t] += stream_name(streams[t * kStreams + i]) != cformat("t%d.%d", t, i);
        for (int i = 0; i < kStreams; ++i) stream_name_forget(streams[t * kStreams + i]);
        for (int i = 0; i < kStreams; ++i) wrong[t] += stream_name(streams[t * kStreams + i]) != "(open stream)";
      }
    });
  }
  for (std::thread& t : pool) t.join();
  for (std::FILE* fp : streams) std::fclose(fp);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
