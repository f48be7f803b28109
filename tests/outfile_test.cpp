// Output files written whole or not at all: the temporary and its rename,
// every failure (with the test hook standing in for a full disk), devices
// written in place, signals, and outputs that are also inputs.
#include "outfile.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// fputs only hands the text to the stdio stream that out.get() returns, so some of it may still be
// buffered when a test checks the directory.
void write_text(OutputFile& out, const std::string& text) { std::fputs(text.c_str(), out.get()); }

// This is 100001 bytes, so the hook cases "write:99999" and "write:200000" below fall on either
// side of the text's end: the first is expected to fail and the second to succeed.
std::string big_text() { return std::string(100000, 'x') + "\n"; }

TEST(OutputFile, AppearsOnlyWhenCommittedWithTheModeANewOrTheOldFileHas) {
  TempDir dir;
  const std::string path = (dir.path() / "out.txt").string();
  {
    OutputFile out(path);
    write_text(out, big_text());
    // Before commit the directory's one entry is the temporary, never out.txt itself.
    EXPECT_FALSE(fs::exists(path)) << "the target appears before the commit";
    EXPECT_EQ(names_in(dir.path()).size(), 1u);
    out.commit();
  }
  EXPECT_EQ(read_file(path), big_text());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
  // The umask can only be read by setting it, so 022 is set and the old mask put back at once;
  // with a mask of 022 a new file is expected at 0666 & ~022 = 0644.
  const mode_t mask = umask(022);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // An existing file keeps its mode.
  chmod(path.c_str(), 0640);
  {
    OutputFile out(path);
    write_text(out, "new\n");
    out.commit();
  }
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(read_file(path), "new\n");
}

// The writer is destroyed without commit, which must drop the temporary and leave "older\n"
// untouched.
TEST(OutputFile, NotCommittedLeavesTheOlderFileAndNoTemporary) {
  TempDir dir;
  const std::string path = dir.write("out.txt", "older\n");
  {
    OutputFile out(path);
    write_text(out, big_text());
  }
  EXPECT_EQ(read_file(path), "older\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, EveryFailureIsOneErrorLineAndNoFile) {
  const struct {
    const char* hook;
    bool fails;
  } cases[] = {
      {"write:0", true}, {"write:1000", true},    {"write:99999", true},      {"close", true},
      {"rename", true},  {"write:200000", false}, {"close@other.txt", false}, {"rename@out.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hook);
    TempDir dir;
    const std::string path = dir.write("out.txt", "older\n");
    Restore restore;
    restore.env("RESPRED_TEST_OUTPUT", c.hook);
    // catch_exit runs the body and records whether it ended the process, with its status, message
    // and channel.
    const ExitResult r = catch_exit([&] {
      OutputFile out(path);
      write_text(out, big_text());
      out.commit();
    });
    EXPECT_EQ(r.ended, c.fails);
    if (c.fails) {
      EXPECT_EQ(r.status, 1);
      // Every failing step, including close and rename, is expected to report "No space left on
      // device", the injected error, in one line on the error channel.
      EXPECT_EQ(r.message, "Error. Cannot write to " + path + ": No space left on device\n");
      EXPECT_EQ(r.channel, Channel::err);
      EXPECT_EQ(read_file(path), "older\n");
    } else {
      EXPECT_EQ(read_file(path), big_text());
    }
    // Whether the case failed or not, only out.txt may remain, so no temporary is ever left
    // behind.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
  }
}

TEST(OutputFile, TargetsThatCannotTakeAFile) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder");
  const std::string folder = (dir.path() / "folder").string();
  // The constructor alone fails here, so the target is checked at opening, before anything is
  // written.
  expect_exit([&] { OutputFile out(folder); }, 1, "Error. Cannot write to " + folder + ": Is a directory\n",
              Channel::err);
  const std::string missing = (dir.path() / "no-such" / "x").string();
  expect_exit([&] { OutputFile out(missing); }, 1,
              "Error. Cannot write to " + missing + ": No such file or directory\n", Channel::err);
  // Neither refused target left a temporary behind.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder"});
}

TEST(OutputFile, DevicesAreWrittenInPlaceAndNeverReplaced) {
  {
    OutputFile out("/dev/null");
    write_text(out, big_text());
    out.commit();
  }
  expect_exit(
      [] {
        // Writes to /dev/full fail with ENOSPC, so the in-place write must report that error just
        // as a full disk would.
        OutputFile out("/dev/full");
        write_text(out, big_text());
        out.commit();
      },
      1, "Error. Cannot write to /dev/full: No space left on device\n", Channel::err);
  // Both devices must still be character devices afterwards, which shows that neither was replaced
  // by a rename.
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OutputFile, ASymbolicLinkStaysALinkToTheNewFile) {
  TempDir dir;
  const std::string file = dir.write("real.txt", "older\n");
  fs::create_directory(dir.path() / "sub");
  const fs::path link = dir.path() / "sub" / "link.txt";
  // The link sits in another folder from its target, so the temporary must be made beside the real
  // file for the rename to land there.
  fs::create_symlink(file, link);
  {
    OutputFile out(link.string());
    write_text(out, "new\n");
    out.commit();
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(file), "new\n");
  // sub still holds only the link: it was not replaced by a regular file, and no temporary was
  // left next to it.
  EXPECT_EQ(names_in(dir.path() / "sub"), std::vector<std::string>{"link.txt"});
}

TEST(RefuseOutputAmongInputs, TheSameFileByAnyNameIsRefused) {
  TempDir dir;
  const std::string a = dir.write("a.txt", "a\n");
  const std::string b = dir.write("b.txt", "b\n");
  fs::create_hard_link(a, dir.path() / "hard.txt");
  fs::create_symlink(a, dir.path() / "soft.txt");
  Restore restore;
  // The relative names in the cases resolve against dir.
  restore.cwd(dir.path());
  const struct {
    std::string output;
    std::vector<std::string> inputs;
    std::string message;  // empty: accepted
  } cases[] = {
      {"a.txt", {"b.txt", "a.txt"}, "Error. Output file a.txt is also an input\n"},
      {"./a.txt", {"a.txt"}, "Error. Output file ./a.txt is also an input (as a.txt)\n"},
      {a, {"a.txt"}, "Error. Output file " + a + " is also an input (as a.txt)\n"},
      {"hard.txt", {"b.txt", "a.txt"}, "Error. Output file hard.txt is also an input (as a.txt)\n"},
      {"a.txt", {"soft.txt"}, "Error. Output file a.txt is also an input (as soft.txt)\n"},
      {"b.txt", {"a.txt", "hard.txt"}, ""},
      {"new.txt", {"a.txt", "new.txt"}, ""},  // no file yet
      {"a.txt", {"no-such.txt"}, ""},
      {"/dev/null", {"/dev/null"}, ""},  // a device is no file to lose
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const ExitResult r = catch_exit([&] { refuse_output_among_inputs(c.output, c.inputs); });
    EXPECT_EQ(r.ended, !c.message.empty());
    if (r.ended) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.message, c.message);
    }
  }
}

TEST(StopHandler, ASignalRemovesTheTemporariesAndEndsTheProcessByItself) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    const std::string a = dir.write("a.txt", "older\n");
    const std::string b = (dir.path() / "b.txt").string();
    // The body runs where it can die of the signal; WIFSIGNALED checks that the process was ended
    // by the signal itself and not by a normal exit.
    const int status = wait_status_of([&] {
      install_stop_handler();
      OutputFile out_a(a);
      OutputFile out_b(b);
      write_text(out_a, big_text());
      // The flush puts bytes into the temporary, so there is a real file on disk that the handler
      // has to remove.
      std::fflush(out_a.get());
      raise(sig);
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(read_file(a), "older\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.txt"});
  }
}

TEST(StopHandler, ASoftStopIsCheckedAndDropsTheOutputAtItsCommit) {
  TempDir dir;
  const std::string a = dir.write("a.txt", "older\n");
  // Return codes 2 to 5 tell which step went wrong; 5 is reached only if the second SIGINT did not
  // end the process.
  const int status = wait_status_of([&] {
    install_stop_handler();
    set_soft_stop(true);
    OutputFile out(a);
    write_text(out, big_text());
    raise(SIGINT);  // recorded only
    if (stop_signal() != SIGINT) return 2;
    const ExitResult r = catch_exit([&] { out.commit(); });
    // 130 is 128 plus SIGINT's number, 2.
    if (!r.ended || r.status != 130) return 3;
    if (r.message != "Error. Stopped by SIGINT before " + a + " was complete (not written)\n") return 4;
    raise(SIGINT);  // a second one ends the process
    return 5;
  });
  // On failure the child's exit code tells which step went wrong.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(read_file(a), "older\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.txt"});
}

}  // namespace
