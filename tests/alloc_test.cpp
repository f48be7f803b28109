// Running out of memory: every guarded allocation ends the run with its
// message and status 1, the driver turns what escapes into one line, and the
// real program under a small address-space limit ends the same way.

#include "alloc.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "actutils.h"
#include "driver.h"
#include "lstutils.h"
#include "nnutils.h"
#include "strutils.h"
#include "test_util.h"
#include "xyzutils.h"

#if defined(__SANITIZE_ADDRESS__)
#define RESPRED_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RESPRED_ASAN 1
#endif
#endif

namespace {

const std::string kData = DATA_DIR;

// Arms the failure hook for a scope.
class FailAt {
 public:
  explicit FailAt(long n, bool escape = false) { alloc_fail_at(n, escape); }
  ~FailAt() { alloc_fail_at(0); }
  FailAt(const FailAt&) = delete;
  FailAt& operator=(const FailAt&) = delete;
};

// Every allocation message the modules give.
bool is_alloc_message(const std::string& m) {
  static const std::regex re(
      "(Error\\. Cannot allocate .+|Cannot allocate \\w+( level 1)? -?\\d+ -?\\d+|Cant allocate SYNAPS(_ZEL)?|"
      "Allocation failure 1 in \\w+)\n");
  return std::regex_match(m, re);
}

// A line list of the given lines.
std::unique_ptr<LONGLINELIST> lines_of(const std::vector<std::string>& lines) {
  std::unique_ptr<LONGLINELIST> head;
  LONGLINELIST* tail = nullptr;
  for (const std::string& s : lines) {
    auto node = std::make_unique<LONGLINELIST>();
    node->line = s;
    LONGLINELIST* added = node.get();
    (tail != nullptr ? tail->next : head) = std::move(node);
    tail = added;
  }
  return head;
}

}  // namespace

TEST(AllocFailure, EachGuardedAllocationEndsTheRunWithItsMessage) {
  const std::vector<std::string> net = {"NET: AB OUT: X\n", "        1 LAYER: 1\n", "        1 LAYER: 2\n",
                                        "0.5 0.25\n"};
  struct Case {
    const char* what;
    long at;  // the failing guarded allocation, counted from 1
    std::function<void()> call;
    std::string message;
    Channel channel = Channel::out;
  };
  const std::vector<Case> cases = {
      {"vector", 1, [] { fvector(0, 4); }, "Cannot allocate fvector 0 4\n"},
      {"matrix rows", 1, [] { fmatrix(-1, 2, 0, 3); }, "Cannot allocate fmatrix level 1 -1 2\n"},
      {"matrix row", 3, [] { imatrix(0, 2, 1, 3); }, "Cannot allocate ivector 1 3\n"},
      {"residue table", 1, [] { actlist_table(3); }, "Error. Cannot allocate ACTLIST TABLE 3\n"},
      {"line-list table", 1, [] { longlinelist_table(2); }, "Error. Cannot allocate LONGLINELIST TABLE 2\n"},
      {"name-list table", 1, [] { namelist_table(5); }, "Error. Cannot allocate NAMELIST TABLE 5\n"},
      {"line buffer", 1,
       [] {
         MemFile f("abc\n");
         std::string line;
         read_line(f.fp, line);
       },
       "Error. Cannot allocate a line buffer\n"},
      {"line-list record", 2,
       [] {
         MemFile f("abc\n");
         longlinelist_read_fp(f.fp, "mem");
       },
       "Error. Cannot allocate longlinelist. Exit\n"},
      {"line-list text", 3,
       [] {
         MemFile f("abc\n");
         longlinelist_read_fp(f.fp, "mem");
       },
       "Cannot allocate cvector 0 3\n"},
      {"network record", 1, [&] { synaps_zel_parse_lines(lines_of(net).get(), "n.syn"); }, "Cant allocate SYNAPS_ZEL\n",
       Channel::err},
      {"table of weight matrices", 3, [&] { synaps_zel_parse_lines(lines_of(net).get(), "n.syn"); },
       "Allocation failure 1 in synaps_zel_wmtx_alloc\n", Channel::err},
      {"plain network record", 1,
       [] {
         std::string path = kData + "/nn_older/a.syn";
         synaps_read_file(path);
       },
       "Cant allocate SYNAPS\n", Channel::err},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureOutput cap;
    FailAt fail(c.at);
    expect_exit(c.call, 1, c.message, c.channel);
  }
}

TEST(AllocFailure, NullReturningConstructorsReportNothingThemselves) {
  CaptureOutput cap;
  {
    FailAt fail(1);
    EXPECT_EQ(synaps_zel_alloc(), nullptr);
  }
  {
    FailAt fail(1);
    EXPECT_EQ(actlist_alloc(), nullptr);
  }
  {
    FailAt fail(1);
    EXPECT_EQ(longlinelist_alloc(), nullptr);
  }
  EXPECT_NE(synaps_zel_alloc(), nullptr) << "the hook fires once";
  EXPECT_EQ(cap.out() + cap.err(), "");
}

// Fails each guarded allocation of `call` in turn: every one must end the run
// with an allocation message and status 1, and nothing may escape; the call
// must finally complete. Returns the number of guarded allocations.
long sweep(const std::function<void()>& call) {
  for (long n = 1; n < 100000; ++n) {
    CaptureOutput cap;
    FailAt fail(n);
    ExitResult r = catch_exit(call);
    if (!r.ended) return n - 1;
    EXPECT_EQ(r.status, 1) << "failure " << n;
    EXPECT_TRUE(is_alloc_message(r.message)) << "failure " << n << ": " << r.message;
    if (::testing::Test::HasFailure()) return n;
  }
  ADD_FAILURE() << "the call never completed";
  return 0;
}

TEST(AllocFailure, EveryAllocationOfTheReadersIsGuarded) {
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"weight file",
       [] {
         std::string p = kData + "/nn/example.syn";
         synaps_zel_read_file_new2(p);
       }},
      {"older weight file",
       [] {
         std::string p = kData + "/nn_older/example.syn";
         synaps_zel_read_file_new(p);
       }},
      {"plain networks",
       [] {
         std::string p = kData + "/nn_older/twonets.syn";
         synaps_read_nfile(p, nullptr);
       }},
      {"activity file", [] { actlist_filename_read(kData + "/driver/small.act"); }},
      {"line list",
       [] {
         std::string p = kData + "/driver/seq2.lst";
         longlinelist_read(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_GT(sweep(c.call), 0);
  }
}

TEST(AllocFailure, DriverEndsEveryRunWithOneLineAndStatusOne) {
  std::vector<std::string> words = {"respred", kData + "/driver/small_seq.syn", "-a", kData + "/driver/seq.act"};
  auto run = [&words]() {
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    return driver_main(static_cast<int>(copy.size()), argv.data());
  };

  // With one thread, and with the sequences on three threads (a failure
  // there is raised in input order, like any error of a sequence).
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("RESPRED_THREADS=") + threads);
    setenv("RESPRED_THREADS", threads, 1);
    // Failures caught where they happen.
    long n = 1;
    for (;; ++n) {
      CaptureOutput cap;
      FailAt fail(n);
      const int status = run();
      if (status == 0) break;
      const std::string out = cap.out();
      const std::size_t last = out.rfind('\n', out.size() - 2);
      const std::string last_line = out.substr(last == std::string::npos ? 0 : last + 1);
      ASSERT_EQ(status, 1) << "failure " << n;
      const std::string message = cap.err().empty() ? last_line : cap.err();
      ASSERT_TRUE(is_alloc_message(message)) << "failure " << n << ": " << message;
    }
    EXPECT_GT(n, 5);

    // A failure that no module catches: the driver's last line of defence.
    for (long at : {1L, n / 4, n / 2}) {
      CaptureOutput cap;
      FailAt fail(at, true);
      EXPECT_EQ(run(), 1) << "failure " << at;
      const std::string out = cap.out();
      EXPECT_TRUE(out.ends_with("\nError. Cannot allocate memory\n")) << out;
      EXPECT_EQ(cap.err(), "Error. Cannot allocate memory\n");  // the copy for a person
    }
  }
  unsetenv("RESPRED_THREADS");
}

// The real program with its address space limited: an input line too long
// for the memory it may use ends the run with an allocation message and
// status 1, never with a signal. With the smaller limit the line buffer
// cannot be filled; with the larger one it can, and a later copy of the line
// fails. Plain builds only: the address sanitizer reserves more address space
// than any small limit allows.
TEST(AllocFailure, RealProgramUnderAnAddressSpaceLimit) {
#ifdef RESPRED_ASAN
  GTEST_SKIP() << "not under the address sanitizer";
#else
  TempDir dir;
  const std::string huge = (dir.path() / "huge.act").string();
  {
    std::FILE* fp = std::fopen(huge.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 40; ++i) ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), fp), block.size());
    ASSERT_EQ(std::fclose(fp), 0);
  }
  const std::string net = kData + "/driver/small_seq.syn";
  struct Case {
    const char* what;
    rlim_t limit;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"weight file, small limit", 80L << 20, {huge, "-a", kData + "/driver/seq.act"}},
      {"activity input, small limit", 80L << 20, {net, "-a", huge}},
      {"activity input, larger limit", 128L << 20, {net, "-a", huge}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const rlimit lim{c.limit, c.limit};
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), RESPRED_BIN);
    const RunResult r = run_command(argv,
                                    {.err_to_out = true, .in_child = [&] { return setrlimit(RLIMIT_AS, &lim) == 0; }});
    const std::string& out = r.out;
    ASSERT_LT(r.status, 128) << "ended by signal " << r.status - 128 << "\n" << out;
    EXPECT_EQ(r.status, 1) << out;
    const std::size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    const std::string last_line = out.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_TRUE(is_alloc_message(last_line)) << out;
  }
#endif
}
