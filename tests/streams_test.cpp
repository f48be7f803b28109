// Input and output streams over files, standard streams and compressing
// child processes; whole-line reading and comment skipping.
#include "streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Wraps text in single quotes so traces show leading and trailing blanks and an empty text
// plainly.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Reads the rest of a stream through read_line.
std::string read_all(std::FILE* fp) {
  // read_line keeps each newline, so the concatenation equals the stream's text wherever no line
  // holds a NUL byte.
  std::string all;
  std::string line;
  while (read_line(fp, line)) all += line;
  return all;
}

// True when this process has no child left, running or unreaped.
bool no_child_left() {
  int st = 0;
  errno = 0;
  // With WNOHANG, a running child makes waitpid return 0 and an unreaped one makes it return that
  // child's pid. Only a process with no children gets -1 with ECHILD.
  return waitpid(-1, &st, WNOHANG) == -1 && errno == ECHILD;
}

// A text of numbered lines, `n` of them.
std::string numbered_lines(int n) {
  std::string s;
  // Each line is about 45 bytes: 20000 lines make roughly 900 KB, 200000 about 9 MB.
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + " 0.5 1.5 2.5 some words to fill it\n";
  return s;
}

}  // namespace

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
    // Starts non-empty so the check after the loop shows that a false return leaves the line
    // empty.
    std::string line = "old";
    while (read_line(f.fp, line)) got.push_back(line);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(line, "");
    // Reading again after the end must keep returning false.
    EXPECT_FALSE(read_line(f.fp, line));
  }
}

TEST(ReadLine, LinesOfMegabytesAreReadWhole) {
  // More than 5 MiB, with one 'y' so a chunk lost or repeated inside the line changes the text,
  // not just its length.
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
    // Ends without a newline and holds a '#' line, so the tests show that neither the last partial
    // line nor a comment line is dropped by read_line.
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
    // Starts at -1 so a code that stream_input never sets cannot pass for 0.
    int is_pipe = -1;
    int compression = -1;
    InputStream in = stream_input(name, &is_pipe, &compression);
    EXPECT_TRUE(in.is_open());
    EXPECT_EQ(is_pipe, want_pipe);
    EXPECT_EQ(compression, want_compression);
    std::string got = read_all(in.get());
    // stream_close is given the pipe flag and the name. The tests expect it to end the process
    // with a message when a decompressor fails.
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

  // The codes seen here are pipe 1 with compression 2 for gzip data and 1 for compress data, and 0
  // and 0 for plain text, whatever the file's suffix.
  EXPECT_EQ(read_through(gz_as_txt, 1, 2), text_);
  EXPECT_EQ(read_through(gz, 1, 2), text_);
  EXPECT_EQ(read_through(z_as_bin, 1, 1), text_);
  EXPECT_EQ(read_through(plain_as_gz, 0, 0), text_);
  EXPECT_EQ(read_through(plain_as_z, 0, 0), text_);
  EXPECT_EQ(read_through(plain_, 0, 0), text_);
  EXPECT_TRUE(no_child_left());
}

TEST_F(StreamInput, ShortPlainFilesReadFromTheirFirstByte) {
  // A file too short to hold two magic bytes is read as plain text from its first byte.
  EXPECT_EQ(read_through(dir_.write("empty", ""), 0, 0), "");
  EXPECT_EQ(read_through(dir_.write("one", "A"), 0, 0), "A");
  // A single NUL byte reads back as "" because a NUL ends the text of its line.
  EXPECT_EQ(read_through(dir_.write("nul", std::string(1, '\0')), 0, 0), "");
  // The two gzip magic bytes in reverse order are plain text.
  EXPECT_EQ(read_through(dir_.write("8b", "\x8b\x1f"), 0, 0), "\x8b\x1f");
  // An empty gzip stream decompresses to nothing.
  EXPECT_EQ(read_through(make("gzip -c", dir_.write("e", ""), "e.gz"), 1, 2), "");
}

TEST_F(StreamInput, UnknownMagicAndMissingFilesEndTheProcess) {
  // The literal is split after "\x1f" because a hex escape would otherwise swallow the following
  // letters as more hex digits.
  for (const std::string& contents : {std::string("\x1f"),
                                      std::string("\x1f"
                                                  "A"),
                                      std::string("\x1f\x1f"
                                                  "abc")}) {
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
  expect_exit([&] { stream_input(missing, &is_pipe, &compression); }, 1, "Unable to open(r) file " + missing + "\n",
              Channel::err);
  EXPECT_TRUE(no_child_left());
}

TEST_F(StreamInput, DoubleDashIsStandardInputAndStaysOpen) {
  // The descriptor flags of standard input; the same value after each close shows that the
  // descriptor is still open.
  const int before = fcntl(STDIN_FILENO, F_GETFD);
  // Every name beginning with "--" selects standard input, whatever follows.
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
  // Half of the gzip data, so the decompressor runs out of input in mid-stream.
  std::string cut = dir_.write("cut.gz", data.substr(0, data.size() / 2));

  // The decompressor's own complaint goes nowhere; watch file descriptor 2.
  std::string errlog = (dir_.path() / "stderr.log").string();
  // Flushes first so nothing already buffered for stderr lands in the log, and again before
  // restoring so nothing written meanwhile is lost.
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
  // catch_exit records the status, message and channel instead of letting the process end.
  ExitResult r = catch_exit([&] { stream_close(in, is_pipe, name); });

  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);

  EXPECT_LT(got.size(), big.size());
  // Every line delivered before the cut is a prefix of the original text.
  EXPECT_EQ(got, big.substr(0, got.size()));  // the text simply ends early
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.message, "Unable to close I/O process, file " + cut + "!\n\n");
  EXPECT_EQ(static_cast<int>(r.channel), static_cast<int>(Channel::err));
  // The log stays empty: nothing, not even the decompressor's own complaint, reaches this
  // process's descriptor 2.
  EXPECT_EQ(read_file(errlog), "");
  EXPECT_TRUE(no_child_left());
}

// A stream read to its end is checked before it is closed: the cut file's
// decompressor is waited for while the stream stays open (its position is
// still known), and the whole file's passes both the check and the close.
TEST_F(StreamInput, CheckedAtItsEndBeforeTheClose) {
  const std::string big = numbered_lines(20000);
  const std::string gz = make("gzip -c", dir_.write("big.txt", big), "big.gz");
  const std::string data = read_file(gz);
  const std::string cut = dir_.write("cut.gz", data.substr(0, data.size() / 2));
  for (const std::string& file : {gz, cut}) {
    SCOPED_TRACE(file);
    int is_pipe = -1;
    int compression = -1;
    std::string name = file;
    InputStream in = stream_input(name, &is_pipe, &compression);
    const std::string got = read_all(in.get());
    // stream_check_ended reports a failed decompressor while the stream is left open, as the next
    // two checks show.
    const ExitResult checked = catch_exit([&] { stream_check_ended(in, is_pipe, name); });
    EXPECT_TRUE(in.is_open());
    long long done = 0, size = 0;
    // The position and size can still be read after the check has waited for the decompressor.
    EXPECT_TRUE(in.file_position(done, size));
    if (file == gz) {
      EXPECT_EQ(got, big);
      EXPECT_FALSE(checked.ended);
      // For the whole file, the check passes and the later close passes too.
      EXPECT_FALSE(catch_exit([&] { stream_close(in, is_pipe, name); }).ended);
    } else {
      EXPECT_TRUE(checked.ended);
      EXPECT_EQ(checked.message, "Unable to close I/O process, file " + cut + "!\n\n");
    }
  }
  EXPECT_TRUE(no_child_left());
}

TEST_F(StreamInput, ClosingALargeStreamEarlyIsNoError) {
  // Far more than a pipe buffer holds, so after one line the compressor is still writing when the
  // stream is closed.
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
    // Closing while the child still has output pending must not be reported as a failure.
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
  // Each stream keeps its own pipe flag and compression code for its own close.
  int pa = -1, ca = -1, pb = -1, cb = -1;
  InputStream ia = stream_input(a, &pa, &ca);
  InputStream ib = stream_input(b, &pb, &cb);
  std::string line;
  ASSERT_TRUE(read_line(ia.get(), line));
  ASSERT_TRUE(read_line(ib.get(), line));
  stream_close(ia, pa, a);
  // One line of b was already read into line, so the rest plus that line must add up to the whole
  // source.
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
    // An open pipe stream exposes its child's process id.
    EXPECT_GT(in.child(), 0);
    std::string line;
    ASSERT_TRUE(read_line(in.get(), line));
    // After the move only moved owns the stream; the end of this scope destroys it without a
    // stream_close, and no child may be left behind.
    InputStream moved = std::move(in);
    EXPECT_FALSE(in.is_open());
    EXPECT_TRUE(moved.is_open());
  }
  EXPECT_TRUE(no_child_left());
}

TEST_F(StreamInput, AwkwardNamesArePassedUnaltered) {
  const std::string awkward = "a b;c 'q' \"dq\" $RESPRED_SURELY_UNSET_VAR & |x| `y`.gz";
  // The variable must be unset for the name's dollar reference to have no value to take.
  ASSERT_EQ(std::getenv("RESPRED_SURELY_UNSET_VAR"), nullptr);
  std::string gz = (dir_.path() / awkward).string();
  std::filesystem::copy_file(make("gzip -c", plain_, "tmp.gz"), gz);
  std::string name = gz;
  EXPECT_EQ(read_through(name, 1, 2), text_);
  // Appending ".Z" gives a second awkward name for the compress data.
  std::string z = gz + ".Z";
  std::filesystem::copy_file(make("compress -c -f", plain_, "tmp.Z"), z);
  EXPECT_EQ(read_through(z, 1, 1), text_);
  EXPECT_TRUE(no_child_left());
}

TEST_F(StreamInput, NameBeginningWithDashIsNoOption) {
  // The names look like gzip's and compress's -d and -c options.
  make("gzip -c", plain_, "-d.gz");
  make("compress -c -f", plain_, "-c.Z");
  const std::filesystem::path saved = std::filesystem::current_path();
  // Changes into the folder so the dash names are passed as given, with no leading directory. The
  // old folder is restored before any check can stop the test.
  std::filesystem::current_path(dir_.path());
  std::string got_gz = read_through("-d.gz", 1, 2);
  std::string got_z = read_through("-c.Z", 1, 1);
  std::filesystem::current_path(saved);
  EXPECT_EQ(got_gz, text_);
  EXPECT_EQ(got_z, text_);
}

TEST_F(StreamInput, DollarReferencesAreExpandedInTheCallersName) {
  make("gzip -c", plain_, "a.gz");
  ASSERT_EQ(setenv("RESPRED_STREAM_TEST_DIR", dir_.path().c_str(), 1), 0);
  std::string name = "$RESPRED_STREAM_TEST_DIR/a.gz";
  int is_pipe = -1;
  int compression = -1;
  InputStream in = stream_input(name, &is_pipe, &compression);
  // The variable is removed right after opening, so the expansion must have happened inside
  // stream_input.
  unsetenv("RESPRED_STREAM_TEST_DIR");
  // stream_input rewrites the caller's string with the expanded path.
  EXPECT_EQ(name, (dir_.path() / "a.gz").string());
  EXPECT_EQ(read_all(in.get()), text_);
  stream_close(in, is_pipe, name);
}

TEST_F(StreamInput, DecompressorThatCannotStartEndsTheProcess) {
  std::string name = make("gzip -c", plain_, "a.gz");
  const char* old = std::getenv("PATH");
  const std::string saved = old != nullptr ? old : "";
  const std::string empty_dir = (dir_.path() / "nothing here").string();
  std::filesystem::create_directory(empty_dir);
  // An empty directory as PATH leaves no decompressor to find.
  ASSERT_EQ(setenv("PATH", empty_dir.c_str(), 1), 0);
  int is_pipe = -1;
  int compression = -1;
  ExitResult r = catch_exit([&] { stream_input(name, &is_pipe, &compression); });
  // PATH is put back before the checks, so a failed check cannot leave it empty for later tests.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.message, "Unable to decompress file >" + name + "<!\n\n");
  EXPECT_EQ(static_cast<int>(r.channel), static_cast<int>(Channel::err));
  EXPECT_TRUE(no_child_left());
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
    // skip_comments takes only lines whose first byte is '#', each whole with its newline. A NUL
    // right after the comments is consumed too.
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
  // Mode 0 writes nothing extra on standard output. Modes 1 and 2 write a "#" note there before
  // the data, since standard output is never compressed.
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
    // stream_close must leave the standard output stream open and usable.
    std::fputs("more\n", out_stream());  // still open
    EXPECT_EQ(cap.out(), c.message + "data\nmore\n");
  }
}

TEST(StreamOutput, PlainFileIsCreatedOrEmptied) {
  TempDir dir;
  // The file already holds text, which opening for output must discard.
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
    // Both compressors write at least two magic bytes, even for empty input.
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), c.second_byte);

    std::string in_name = name;
    // The flag and code start at 0 here, so the checks that follow show stream_input setting them
    // to 1 and to the output mode.
    int in_pipe = 0;
    int compression = 0;
    InputStream in = stream_input(in_name, &in_pipe, &compression);
    EXPECT_EQ(in_pipe, 1);
    EXPECT_EQ(compression, c.mode);
    EXPECT_EQ(read_all(in.get()), c.text);
    stream_close(in, in_pipe, in_name);
    EXPECT_TRUE(no_child_left());
  }
}

TEST(StreamOutput, Failures) {
  TempDir dir;
  // A missing parent directory fails in every mode with the same message.
  const std::string missing_dir = (dir.path() / "no" / "such.txt").string();
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    int is_pipe = -1;
    expect_exit([&] { stream_output(missing_dir, &is_pipe, mode); }, 1, "Cannot write to " + missing_dir + "\n",
                Channel::err);
  }
  int is_pipe = -1;
  // Any mode other than 0, 1 or 2 ends the process, and the message carries the mode and the name.
  expect_exit([&] { stream_output("x", &is_pipe, 3); }, 1, "Unrecognised compression format 3 x!\n\n", Channel::err);
  // The mode is refused even for "--", which would otherwise select standard output.
  expect_exit([&] { stream_output("--", &is_pipe, -1); }, 1, "Unrecognised compression format -1 --!\n\n",
              Channel::err);
  EXPECT_TRUE(no_child_left());
}

TEST(StreamOutput, CompressorThatCannotStartOrFails) {
  TempDir dir;
  const std::string name = (dir.path() / "out.gz").string();
  {
    // Restore puts PATH back when this block ends.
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
  // The script must be executable to be found on PATH.
  chmod(fake.c_str(), 0755);
  Restore path;
  path.env("PATH", (dir.path() / "bin").string());
  int is_pipe = -1;
  OutputStream s = stream_output(name, &is_pipe, 2);
  EXPECT_EQ(is_pipe, 1);
  std::fputs("text\n", s.get());
  // The fake compressor's nonzero exit status makes stream_close end the process with the I/O
  // process message.
  expect_exit([&] { stream_close(s, is_pipe, name); }, 1, "Unable to close I/O process, file " + name + "!\n\n",
              Channel::err);
  EXPECT_TRUE(no_child_left());
}
