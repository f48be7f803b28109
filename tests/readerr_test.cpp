// Read errors: a stream that fails part way is an error with the file's name,
// never a short input.

#include "readerr.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "actutils.h"
#include "lstutils.h"
#include "nnutils.h"
#include "streams.h"
#include "strutils.h"
#include "test_util.h"
#include "xyzutils.h"

namespace {

// A stream over `text` whose reads fail with EIO once `fail_at` bytes have
// been delivered (the bytes before that arrive in reads of at most 3 bytes,
// so the failure can fall in the middle of a line); a `fail_at` beyond the
// text gives an intact stream.
class FailingFile {
 public:
  FailingFile(std::string text, std::size_t fail_at, const char* name = "cookie.txt")
      : text_(std::move(text)), fail_at_(fail_at) {
    cookie_io_functions_t io{};
    io.read = &FailingFile::read;
    fp = fopencookie(this, "r", io);
    if (name != nullptr) stream_name_set(fp, name);
  }
  ~FailingFile() {
    stream_name_forget(fp);
    std::fclose(fp);
  }
  FailingFile(const FailingFile&) = delete;
  FailingFile& operator=(const FailingFile&) = delete;
  std::FILE* fp;

 private:
  static ssize_t read(void* cookie, char* buf, std::size_t size) {
    auto* self = static_cast<FailingFile*>(cookie);
    if (self->pos_ >= self->fail_at_) {
      errno = EIO;
      return -1;
    }
    const std::size_t n = std::min(
        {size, std::size_t{3}, self->fail_at_ - self->pos_, self->text_.size() - self->pos_});
    std::memcpy(buf, self->text_.data() + self->pos_, n);
    self->pos_ += n;
    return static_cast<ssize_t>(n);
  }
  std::string text_;
  std::size_t fail_at_;
  std::size_t pos_ = 0;
};

const char* const kError = "Error. Cannot read file cookie.txt: Input/output error\n";

}  // namespace

TEST(ReadLine, AReadErrorEndsTheRunAfterTheCompleteLinesBeforeIt) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t fail_at;
    std::vector<std::string> lines;  // returned before the error
  };
  const std::vector<Case> cases = {
      {"at once", "abc\ndef\n", 0, {}},
      {"in the middle of a line", "abc\ndefgh\n", 6, {"abc\n"}},
      {"right after a line end", "abc\ndef\n", 4, {"abc\n"}},
      {"after the last line instead of the end", "abc\ndef\n", 8, {"abc\n", "def\n"}},
      {"in a last line without line end", "abc\ndef", 6, {"abc\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingFile f(c.text, c.fail_at);
    std::vector<std::string> got;
    expect_exit(
        [&] {
          for (std::string line; read_line(f.fp, line);) got.push_back(line);
        },
        1, kError, Channel::err);
    EXPECT_EQ(got, c.lines);
  }
}

TEST(ReadLine, TheEndOfAnIntactStreamIsNoError) {
  FailingFile f("abc\ndef", 1000);
  std::string line;
  ASSERT_TRUE(read_line(f.fp, line));
  ASSERT_TRUE(read_line(f.fp, line));
  EXPECT_EQ(line, "def");
  EXPECT_FALSE(read_line(f.fp, line));
  EXPECT_FALSE(read_line(f.fp, line));
}

TEST(ReadLineView, SameLinesAsReadLineWithANulAfterEach) {
  const std::string texts[] = {
      "abc\ndef\n",
      "abc\r\n\r\n\nlast",
      std::string("a\0b\nc\0\0\n\0\n", 11),
      "",
      "\n",
      std::string(100000, 'x') + "\nshort\n" + std::string(70000, 'y'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    FailingFile a(text, 1 << 30);
    FailingFile b(text, 1 << 30);
    std::string want;
    std::string_view got;
    for (;;) {
      const bool more = read_line(a.fp, want);
      ASSERT_EQ(read_line_view(b.fp, got), more);
      if (!more) break;
      EXPECT_EQ(got, want);
      EXPECT_EQ(got.data()[got.size()], '\0');
    }
    EXPECT_TRUE(got.empty());
  }
  // A read error ends the run as it does for read_line.
  FailingFile f("abc\ndef\n", 6);
  std::string_view line;
  expect_exit(
      [&] {
        while (read_line_view(f.fp, line)) {
        }
      },
      1, kError, Channel::err);
}

TEST(ReadLinePeek, SameLinesAndStreamPositionAsReadLine) {
  // Lines that lie whole in the stream's buffer are viewed there, the others
  // read through getline: either way read_line's line, and the stream left
  // where read_line leaves it (the next character getc gives).
  std::string mixed;
  for (int i = 0; i < 40000; ++i) {
    mixed += std::string(static_cast<std::size_t>(i * 7919 % 97), 'a' + i % 26) + "\n";
    if (i % 1000 == 0) mixed += std::string("a\0b\n\0\n", 6);
  }
  mixed += "no newline at the end";
  const std::string texts[] = {
      "abc\ndef\n",
      "abc\r\n\r\n\nlast",
      std::string("a\0b\nc\0\0\n\0\n", 11),
      "",
      "\n",
      std::string(100000, 'x') + "\nshort\n" + std::string(70000, 'y'),
      mixed,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    MemFile a(text);
    MemFile b(text);
    std::string want;
    std::string_view got;
    for (int n = 0;; ++n) {
      const bool more = read_line(a.fp, want);
      {
        StreamLock lock(b.fp);
        ASSERT_EQ(read_line_peek(b.fp, got), more);
      }
      if (!more) break;
      ASSERT_EQ(got, want) << "line " << n;
      if (n % 3 == 0) {  // the position: one character read and put back
        const int c = std::getc(a.fp);
        ASSERT_EQ(std::getc(b.fp), c) << "after line " << n;
        if (c != EOF) {
          std::ungetc(c, a.fp);
          std::ungetc(c, b.fp);
        }
      }
    }
  }
  // A file opened for reading gets a large buffer, and lines run across its
  // ends: the same lines as read_line gives, however the two alternate.
  TempDir dir;
  std::string path = dir.write("lines.txt", mixed);
  int is_pipe = 0;
  int compression = 0;
  InputStream in = stream_input(path, &is_pipe, &compression);
  MemFile ref(mixed);
  std::string want;
  std::string_view got;
  for (int n = 0; read_line(ref.fp, want); ++n) {
    if (n % 5 == 4) {
      std::string copy;
      ASSERT_TRUE(read_line(in.get(), copy));
      ASSERT_EQ(copy, want) << "line " << n;
    } else {
      StreamLock lock(in.get());
      ASSERT_TRUE(read_line_peek(in.get(), got));
      ASSERT_EQ(got, want) << "line " << n;
    }
  }
  EXPECT_FALSE(read_line_peek(in.get(), got));
  stream_close(in, is_pipe, path);
  // A read error ends the run as it does for read_line.
  FailingFile f("abc\ndef\n", 6);
  std::string_view line;
  expect_exit(
      [&] {
        while (read_line_peek(f.fp, line)) {
        }
      },
      1, kError, Channel::err);
}

TEST(ReadError, NamesTheStreamItsOpenerGaveOrSaysWhatItIs) {
  {
    FailingFile f("abc\n", 2, nullptr);
    std::string line;
    expect_exit([&] { read_line(f.fp, line); }, 1, "Error. Cannot read file (open stream): Input/output error\n",
                Channel::err);
  }
  EXPECT_EQ(stream_name(stdin), "standard input");

  TempDir dir;
  std::string path = dir.write("a.txt", "x\n");
  int is_pipe = 0;
  int compression = 0;
  InputStream in = stream_input(path, &is_pipe, &compression);
  std::FILE* fp = in.get();
  EXPECT_EQ(stream_name(fp), path);
  stream_close(in, is_pipe, path);
  EXPECT_EQ(stream_name(fp), "(open stream)") << "the name goes with the closed stream";
}

TEST(ReadError, ReadersReportItInsteadOfStoppingShort) {
  CaptureOutput cap;
  const std::string act = "H A seqA 1 1.0\nH C seqA 2 0.0\nE D seqA 3 1.0\n";
  const std::string weights = "0.1 0.2 0.3\n0.4 0.5 0.6\n";
  struct Case {
    const char* what;
    std::string text;
    std::function<void(std::FILE*)> read;
  };
  const std::vector<Case> cases = {
      {"line list", "first\nsecond\nthird\n", [](std::FILE* fp) { longlinelist_read_fp(fp, "cookie.txt"); }},
      {"activity block", act,
       [](std::FILE* fp) {
         std::string pending;
         actlist_read(fp, pending);
       }},
      {"scanned weights", weights,
       [](std::FILE* fp) {
         SYNAPS_ZEL net;
         net.nlay = 2;
         net.nper = ivector(0, 1);
         net.nper[0] = 2;
         net.nper[1] = 2;
         synaps_zel_wmtx_fp(net, fp);
       }},
      {"comment lines", "# one\n# two\n# three\n", [](std::FILE* fp) { skip_comments(fp); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingFile f(c.text, c.text.size() / 2);
    expect_exit([&] { c.read(f.fp); }, 1, kError, Channel::err);
  }
}
