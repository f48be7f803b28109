/*
 * Checks what the long line list reader keeps from a stream or from a plain or gzip-compressed
 * file, and in what order. It also checks the "# Read N elements on longlinelist NAME" line
 * printed after reading, and how a failure to open or to close the input ends the process before
 * that line. Streams come from MemFile and files from TempDir, and every printed byte is checked
 * through CaptureOutput. The allocator, table, release and verbosity helpers of the list module
 * are tested alongside.
 */
#include "lstutils.h"

#include <string>
#include <vector>

#include "strutils.h"
#include "test_util.h"

namespace {

// Collects the text of each node in chain order; a null head gives an empty vector.
std::vector<std::string> lines_of(const LONGLINELIST* p) {
  std::vector<std::string> v;
  for (; p != nullptr; p = p->next.get()) v.push_back(p->line);
  return v;
}

// The count line the reader prints; report(2, "name.txt") gives "# Read 2 elements on longlinelist
// name.txt" followed by a newline.
std::string report(int n, const std::string& name) {
  return "# Read " + std::to_string(n) + " elements on longlinelist " + name + "\n";
}

}  // namespace

TEST(LonglinelistRead, KeepsMeaningfulLinesInOrder) {
  // 50001 characters, so a kept or commented line of this length checks that length never splits
  // or cuts a line.
  const std::string long_line(50001, 'y');
  struct Case {
    std::string text;
    std::vector<std::string> want;
    const char* why;
  };
  const Case cases[] = {
      {"a\n#\nc\n", {"a", "c"}, "a comment line is dropped"},
      {"\n\nx\n\n\ny\n", {"x", "y"}, "empty lines are dropped"},
      {"   \n", {"   "}, "a line of blanks is kept"},
      {"  # x\n", {"  # x"}, "a # after blanks is no comment"},
      {"#a\n##\n# \n", {}, "only comments"},
      {"ab\r\n\r\n", {"ab\r", "\r"}, "a carriage return stays"},
      {"a\nlast", {"a", "last"}, "a last line without newline"},
      {"", {}, "an empty file"},
      {"\n", {}, "a lone newline"},
      {"x\n" + long_line + "\n#" + long_line + "\nz\n", {"x", long_line, "z"}, "long lines stay whole"},
      {long_line, {long_line}, "a long last line without newline"},
      {std::string("ab\0cd\nef\n", 9), {"ab", "ef"}, "a NUL ends its line's text"},
      {"w1 w2, w3\t\n", {"w1 w2, w3\t"}, "the text is kept as it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MemFile f(c.text);
    CaptureOutput cap;
    std::unique_ptr<LONGLINELIST> head = longlinelist_read_fp(f.fp, "name.txt");
    EXPECT_EQ(lines_of(head.get()), c.want);
    // The head is null exactly when no line was kept.
    EXPECT_EQ(head == nullptr, c.want.empty());
    EXPECT_EQ(cap.out(), report(static_cast<int>(c.want.size()), "name.txt"));
    // Reading a stream prints nothing on the error channel.
    EXPECT_EQ(cap.err(), "");
  }
}

TEST(LonglinelistRead, ReadsPlainAndCompressedFilesByName) {
  // The test needs gzip on the search path to build its compressed file.
  ASSERT_EQ(run_shell("command -v gzip >/dev/null"), 0);
  TempDir dir;
  const std::string text = "# header\nalpha 1 2\n\nbeta 3 4\n" + std::string(60000, 'g') + "\n";
  const std::vector<std::string> want = {"alpha 1 2", "beta 3 4", std::string(60000, 'g')};
  std::string plain = dir.write("list.txt", text);
  std::string gz = (dir.path() / "list.txt.gz").string();
  ASSERT_EQ(run_shell("gzip -c '" + plain + "' > '" + gz + "'"), 0);

  // The plain and the compressed file must give the same three lines, and each count line names
  // the file as it was given.
  for (const std::string& file : {plain, gz}) {
    SCOPED_TRACE(file);
    std::string name = file;
    CaptureOutput cap;
    std::unique_ptr<LONGLINELIST> head = longlinelist_read(name);
    EXPECT_EQ(lines_of(head.get()), want);
    EXPECT_EQ(cap.out(), report(3, file));
    // Releasing the chain leaves the head null.
    longlinelist_free(head);
    EXPECT_EQ(head, nullptr);
  }

  // "$" references are expanded in the caller's name, and reported expanded.
  Restore env;
  env.env("RESPRED_LIST_TEST_DIR", dir.path().string());
  std::string name = "$RESPRED_LIST_TEST_DIR/list.txt.gz";
  CaptureOutput cap;
  std::unique_ptr<LONGLINELIST> head = longlinelist_read(name);
  EXPECT_EQ(name, gz);
  EXPECT_EQ(lines_of(head.get()), want);
  EXPECT_EQ(cap.out(), report(3, gz));
}

TEST(LonglinelistRead, EmptyFileGivesNullAndZeroCount) {
  TempDir dir;
  std::string name = dir.write("empty", "#only a comment\n\n");
  // A copy is kept because longlinelist_read takes the name by non-const reference and may rewrite
  // it.
  const std::string file = name;
  CaptureOutput cap;
  EXPECT_EQ(longlinelist_read(name), nullptr);
  EXPECT_EQ(cap.out(), report(0, file));
}

TEST(LonglinelistRead, OpenFailuresEndTheProcess) {
  TempDir dir;
  std::string missing = (dir.path() / "missing.lst").string();
  CaptureOutput cap;
  // A missing file ends the process with status 1, with its message on the error channel.
  expect_exit([&] { longlinelist_read(missing); }, 1, "Unable to open(r) file " + missing + "\n", Channel::err);
  // Content that the reader refuses as an unrecognised compression format.
  std::string bad = dir.write("bad.lst", "\x1f\x42rest");
  expect_exit([&] { longlinelist_read(bad); }, 1, "Unrecognised compression format " + bad + "!\n\n", Channel::err);
  EXPECT_EQ(cap.out(), "");  // no count line before the end
}

TEST(LonglinelistRead, TruncatedCompressedFileFailsBeforeTheCount) {
  ASSERT_EQ(run_shell("command -v gzip >/dev/null"), 0);
  TempDir dir;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "weights " + std::to_string(i) + " 0.25 -0.5\n";
  std::string plain = dir.write("w.txt", text);
  std::string gz = (dir.path() / "w.gz").string();
  ASSERT_EQ(run_shell("gzip -c '" + plain + "' > '" + gz + "'"), 0);
  std::string data = read_file(gz);
  // Only the first half of the compressed data is kept. The failure shows when the decompressing
  // process is closed, after the lines were read but before the count line.
  std::string cut = dir.write("cut.gz", data.substr(0, data.size() / 2));
  CaptureOutput cap;
  expect_exit([&] { longlinelist_read(cut); }, 1, "Unable to close I/O process, file " + cut + "!\n\n", Channel::err);
  EXPECT_EQ(cap.out(), "");
}

TEST(LonglinelistRead, LongChainIsFreedWithoutRecursion) {
  std::string text;
  // 300000 one-character lines give as many nodes.
  for (int i = 0; i < 300000; ++i) text += "l\n";
  MemFile f(text);
  CaptureOutput cap;
  std::unique_ptr<LONGLINELIST> head = longlinelist_read_fp(f.fp, "many");
  EXPECT_EQ(cap.out(), report(300000, "many"));
  longlinelist_free(head);
  EXPECT_EQ(head, nullptr);
  longlinelist_free(head);  // a null chain does nothing
}

TEST(LonglinelistAlloc, EmptyNode) {
  std::unique_ptr<LONGLINELIST> node = longlinelist_alloc();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->next, nullptr);
  // The line of a new node starts empty, not "UNDEF" as in the other list nodes.
  EXPECT_EQ(node->line, "");
}

TEST(LonglinelistTable, NullReferencesOrError) {
  CaptureOutput cap;
  EXPECT_TRUE(longlinelist_table(0).empty());
  std::vector<LONGLINELIST*> t = longlinelist_table(3);
  EXPECT_EQ(t, std::vector<LONGLINELIST*>(3, nullptr));
  EXPECT_EQ(cap.out(), "");
  expect_exit([] { longlinelist_table(-1); }, 1, "Error. Cannot allocate LONGLINELIST TABLE -1\n");
}

TEST(ListVerbose, StartsAtOneAndIsSet) {
  Restore restore;
  // keep saves list_verbose so the test can change it; the flag is expected to start at 1.
  restore.keep(list_verbose);
  EXPECT_EQ(list_verbose, 1);
  set_list_verbose(0);
  EXPECT_EQ(list_verbose, 0);
  set_list_verbose(1);
  EXPECT_EQ(list_verbose, 1);
}
