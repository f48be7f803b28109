// How the programs end: run_program turns an error, exhausted memory (also
// on a worker thread) and a failed standard output into each program's
// message, channel and status.

#include "program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace {

// What a run left behind: the returned status and the text captured from standard output and
// standard error.
struct Ended {
  int status;
  std::string out;
  std::string err;
};

// CaptureOutput is constructed before run_program and read after it returns. That way it also
// holds what the exit handling prints after the body ends.
Ended run(const std::function<int()>& body, const ExitPolicy& policy) {
  CaptureOutput cap;
  const int status = run_program(body, policy);
  return {status, cap.out(), cap.err()};
}

// ends has no return statement because end_process is expected not to return. The int return type
// lets lambdas returning ends(...) fit std::function<int()>.
int ends(int status, const char* message, Channel channel) { end_process(status, message, channel); }
int raises_bad_alloc() { throw std::bad_alloc(); }
int raises_length_error() {
  std::vector<int> v;
  // Asking for more than max_size() throws std::length_error. The cases below expect kMemory for
  // it, just as for bad_alloc.
  v.reserve(v.max_size() + 1);  // more than any vector holds
  return 0;
}

const char* const kMemory = "Error. Cannot allocate memory\n";

}  // namespace

// Table of policies. The predictor copies an output-channel message to standard error and prints a
// memory error on both channels. Prep and train print only on standard error. Train adds "Error. "
// where the message lacks it. Statuses pass through unchanged, 130 included.
TEST(RunProgram, EachProgramsMessageChannelAndStatus) {
  struct Case {
    const char* what;
    const ExitPolicy* policy;
    std::function<int()> body;
    Ended want;
  };
  const std::vector<Case> cases = {
      {"respred: a complete run", &kPredictorExit, [] { return 0; }, {0, "", ""}},
      {"respred: an error on the output channel, copied to standard error",
       &kPredictorExit,
       [] { return ends(1, "Error. x\n", Channel::out); },
       {1, "Error. x\n", "Error. x\n"}},
      {"respred: a quiet end is not copied", &kPredictorExit, [] { return ends(0, "", Channel::out); }, {0, "", ""}},
      {"respred: an error on standard error",
       &kPredictorExit,
       [] { return ends(1, "Unable to x\n", Channel::err); },
       {1, "", "Unable to x\n"}},
      {"respred: on both", &kPredictorExit, [] { return ends(1, "both\n", Channel::both); }, {1, "both\n", "both\n"}},
      {"respred: bad_alloc", &kPredictorExit, raises_bad_alloc, {1, kMemory, kMemory}},
      {"respred: length_error", &kPredictorExit, raises_length_error, {1, kMemory, kMemory}},
      {"prep: the output channel's message goes to standard error",
       &kPrepExit,
       [] { return ends(1, "Error. x\n", Channel::out); },
       {1, "", "Error. x\n"}},
      {"prep: a library message keeps its words",
       &kPrepExit,
       [] { return ends(1, "Unable to x\n", Channel::err); },
       {1, "", "Unable to x\n"}},
      {"prep: bad_alloc", &kPrepExit, raises_bad_alloc, {1, "", kMemory}},
      {"prep: length_error", &kPrepExit, raises_length_error, {1, "", kMemory}},
      {"prep: a usage status without a message", &kPrepExit, [] { return 1; }, {1, "", ""}},
      {"train: a library message gets its Error.",
       &kTrainerExit,
       [] { return ends(1, "Unable to x\n", Channel::err); },
       {1, "", "Error. Unable to x\n"}},
      {"train: no second Error.",
       &kTrainerExit,
       [] { return ends(1, "Error. x\n", Channel::out); },
       {1, "", "Error. x\n"}},
      {"train: a signal's status is kept",
       &kTrainerExit,
       [] { return ends(130, "Error. Stopped\n", Channel::err); },
       {130, "", "Error. Stopped\n"}},
      {"train: a quiet end is no error", &kTrainerExit, [] { return ends(0, "", Channel::out); }, {0, "", ""}},
      {"train: length_error", &kTrainerExit, raises_length_error, {1, "", kMemory}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ended got = run(c.body, *c.policy);
    EXPECT_EQ(got.status, c.want.status);
    EXPECT_EQ(got.out, c.want.out);
    EXPECT_EQ(got.err, c.want.err);
  }
}

// The lines an error carries as shown before it are copied with it, the
// hint follows on standard error; a message already on standard error is
// not doubled.
TEST(RunProgram, NoticesAndHintFollowTheMessage) {
  // Builds a body that throws a ProcessExit directly, carrying a notice line shown before it and a
  // hint.
  const auto raise = [](Channel channel) {
    return [channel]() -> int {
      ProcessExit e{1, "Usage: x\n", channel};
      e.shown_before = "Unrecognized parameter: -q\n";
      e.hint = "hint: try -p\n";
      throw e;
    };
  };
  Ended got = run(raise(Channel::out), kPredictorExit);
  EXPECT_EQ(got.out, "Usage: x\n");
  // On standard error the order is notice, then message, then hint. Standard output gets the
  // message alone.
  EXPECT_EQ(got.err, "Unrecognized parameter: -q\nUsage: x\nhint: try -p\n");
  got = run(raise(Channel::err), kPredictorExit);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "Usage: x\nhint: try -p\n");
  got = run(raise(Channel::out), kPrepExit);
  // Under the prep policy the notice line is not added to standard error.
  EXPECT_EQ(got.err, "Usage: x\nhint: try -p\n");
}

// Standard output and standard error sent to one file: each message once.
TEST(RunProgram, NoCopyWhenBothChannelsAreOneFile) {
  std::FILE* one = std::tmpfile();
  ASSERT_NE(one, nullptr);
  // same is a second stream on a dup of one's descriptor, so both refer to one open file. other is
  // a separate file.
  std::FILE* same = fdopen(dup(fileno(one)), "w");
  ASSERT_NE(same, nullptr);
  EXPECT_TRUE(same_open_file(one, same));
  std::FILE* other = std::tmpfile();
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(same_open_file(one, other));
  std::fclose(other);

  std::FILE* saved_out = out_stream();
  std::FILE* saved_err = err_stream();
  // Both channels now write into one file. The real streams are restored afterwards.
  out_stream() = one;
  err_stream() = same;
  EXPECT_EQ(run_program([] { return ends(1, "Error. x\n", Channel::out); }, kPredictorExit), 1);
  EXPECT_EQ(run_program(raises_bad_alloc, kPredictorExit), 1);
  out_stream() = saved_out;
  err_stream() = saved_err;
  std::fclose(same);
  std::rewind(one);
  char text[128] = "";
  const std::size_t n = std::fread(text, 1, sizeof text - 1, one);
  std::fclose(one);
  // Each message appears exactly once, so neither error was copied onto the same file a second
  // time.
  EXPECT_EQ(std::string(text, n), std::string("Error. x\n") + kMemory);
}

// A pipe whose reader has gone; a file, or a pipe still read, is no closed pipe.
TEST(RunProgram, ReaderGoneOnlyForAPipeWithoutReader) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* w = fdopen(fds[1], "w");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(reader_gone(w));
  // Closing the read end leaves the pipe without a reader.
  close(fds[0]);
  EXPECT_TRUE(reader_gone(w));
  std::fclose(w);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(reader_gone(file));
  std::fclose(file);
}

// The trainer clears the line it draws before any message, and only then.
TEST(RunProgram, BeforeMessageRunsFirst) {
  // before_message gets a lambda with no captures, so it reaches the test's string through this
  // static pointer.
  static std::string* order = nullptr;
  std::string seen;
  order = &seen;
  ExitPolicy policy = kTrainerExit;
  // Records the standard error position at the moment of the call. 0 shows it ran before any
  // message was written.
  policy.before_message = [] { *order += std::string("cleared at ") + std::to_string(std::ftell(err_stream())) + ";"; };
  EXPECT_EQ(run([] { return 0; }, policy).status, 0);
  EXPECT_EQ(seen, "");
  EXPECT_EQ(run([] { return ends(1, "Error. x\n", Channel::err); }, policy).err, "Error. x\n");
  EXPECT_EQ(seen, "cleared at 0;");
  seen.clear();
  EXPECT_EQ(run(raises_bad_alloc, policy).err, kMemory);
  EXPECT_EQ(seen, "cleared at 0;");
  order = nullptr;
}

// Errors of worker threads are raised once the threads are joined: the
// first kept, a length_error as exhausted memory, not the end of the process.
TEST(RunProgram, WorkerThreadsErrorsAreReportedAfterTheJoin) {
  struct Case {
    const char* what;
    std::function<void()> task;
    Ended want;
  };
  const std::vector<Case> cases = {
      {"length_error", [] { raises_length_error(); }, {1, "", kMemory}},
      {"bad_alloc", [] { raises_bad_alloc(); }, {1, "", kMemory}},
      {"an error", [] { fatal_err("Error. Network 2 failed\n"); }, {1, "", "Error. Network 2 failed\n"}},
      {"nothing", [] {}, {0, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three threads run the same task, and each failure is kept in one FirstError. rethrow after
    // the joins raises the first failure, so three failing threads still print one message.
    const Ended got = run(
        [&] {
          FirstError failure;
          std::vector<std::thread> pool;
          for (int t = 0; t < 3; ++t) {
            pool.emplace_back([&] {
              try {
                c.task();
              } catch (...) {
                failure.keep(std::current_exception());
              }
            });
          }
          for (std::thread& t : pool) t.join();
          failure.rethrow();
          return 0;
        },
        kTrainerExit);
    EXPECT_EQ(got.status, c.want.status);
    EXPECT_EQ(got.err, c.want.err);
  }
}

// A second keep is ignored, and rethrow on an empty FirstError raises nothing.
TEST(FirstError, KeepsTheFirstErrorOnly) {
  FirstError failure;
  EXPECT_TRUE(failure.empty());
  EXPECT_NO_THROW(failure.rethrow());
  failure.keep(std::make_exception_ptr(std::runtime_error("first")));
  failure.keep(std::make_exception_ptr(std::runtime_error("second")));
  EXPECT_FALSE(failure.empty());
  try {
    failure.rethrow();
    ADD_FAILURE() << "nothing raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
}

// A standard output that cannot take the run's last lines: an error for the
// companions, left to respred's own writes.
TEST(RunProgram, AFailedStandardOutputAfterACompleteRun) {
  // Every write to /dev/full fails with "No space left on device".
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  CaptureOutput cap;
  std::FILE* const captured = out_stream();
  out_stream() = full;
  const auto body = [] {
    outf("the last line\n");
    return 0;
  };
  // The same body runs under all three policies. Prep and train report the failed standard output
  // with status 1, and the predictor keeps 0.
  const int prep = run_program(body, kPrepExit);
  const int train = run_program(body, kTrainerExit);
  const int respred = run_program(body, kPredictorExit);
  out_stream() = captured;
  std::fclose(full);
  EXPECT_EQ(prep, 1);
  EXPECT_EQ(train, 1);
  EXPECT_EQ(respred, 0);
  const std::string message = "Error. Cannot write to standard output: No space left on device\n";
  // Two messages, one from prep and one from train, and none from the predictor.
  EXPECT_EQ(cap.err(), message + message);
}
