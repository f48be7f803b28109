// How a program ends. The body of each program (respred, respred-prep,
// respred-train) runs inside run_program, which turns what ends it early
// into the message and exit status that program documents:
//  - a ProcessExit (fatal.h), raised anywhere, also carried back from a
//    worker thread: its message, on the channel the program gives messages;
//  - exhausted memory (std::bad_alloc, or std::length_error for a size no
//    container can hold) that nothing closer caught, also one carried back
//    from a worker thread: "Error. Cannot allocate memory\n";
//  - standard output that cannot be flushed after a complete run;
//  - standard output whose reader went away (a closed pipe): no message,
//    the process ends by SIGPIPE (quiet_closed_pipe).
// A ProcessExit's hint, if any, follows its message on standard error.
// A complete run returns the body's status (0); an error's status is 1 (the
// status a ProcessExit carries: 128 + the signal's number for a signal).
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>

#include "fatal.h"

struct ExitPolicy {
  // Every message on standard error (the companions, whose standard output
  // carries their data), or each on the channel it was raised for (respred).
  bool messages_on_err = false;
  // "Error. " before an error's message that does not begin with "Error"
  // (the trainer: every error line starts so, the library's too).
  bool error_prefix = false;
  // Where "Error. Cannot allocate memory\n" goes.
  Channel out_of_memory = Channel::out;
  // After a complete run, standard output is flushed and a failure is an
  // error: "Error. Cannot write to standard output: REASON\n" on standard
  // error. Off: flushed, a failure left to the body's own writes.
  bool check_output = false;
  // respred: an error's message printed on standard output (with the lines
  // it carries as shown_before) is written to standard error as well, unless
  // the two are one open file (a terminal, or both sent to one file), so
  // that it reaches a person once whatever standard output is sent to.
  bool copy_errors_to_err = false;
  // A run stopped by standard output's reader going away (a closed pipe:
  // EPIPE) ends as a process killed by SIGPIPE does, with no message: the
  // children are reaped as the error unwinds, then SIGPIPE's default action
  // is restored and the signal raised (the shell sees status 141). Other
  // write errors (a full disk) stay errors with their message.
  bool quiet_closed_pipe = false;
  // Called before an error's message is printed (the trainer clears the
  // line it draws on a terminal); may be null.
  void (*before_message)() = nullptr;
};

// respred: messages on the channel they were raised for, exhausted memory on
// standard output; those on standard output copied to standard error.
inline constexpr ExitPolicy kPredictorExit{.copy_errors_to_err = true, .quiet_closed_pipe = true};
// respred-prep: every message on standard error.
inline constexpr ExitPolicy kPrepExit{
    .messages_on_err = true, .out_of_memory = Channel::err, .check_output = true, .quiet_closed_pipe = true};
// respred-train: as respred-prep, every error line beginning "Error.".
inline constexpr ExitPolicy kTrainerExit{.messages_on_err = true,
                                         .error_prefix = true,
                                         .out_of_memory = Channel::err,
                                         .check_output = true,
                                         .quiet_closed_pipe = true};

// True when the two streams are one open file (the same device and inode):
// a terminal both are written to, or one file both were sent to.
bool same_open_file(std::FILE* a, std::FILE* b);

// True when `fp` is a pipe or socket whose reading end is closed.
bool reader_gone(std::FILE* fp);

// Runs `body` and returns the process's exit status, as `policy` says.
int run_program(const std::function<int()>& body, const ExitPolicy& policy);

// The first error of a group of worker threads, raised on the thread that
// joins them: each worker hands it what it caught (catch (...) ->
// keep(std::current_exception())); rethrow() raises the first one kept, if
// any, for run_program to report. Thread-safe.
class FirstError {
 public:
  void keep(std::exception_ptr error);
  bool empty() const;
  void rethrow() const;

 private:
  mutable std::mutex mutex_;
  std::exception_ptr first_;
};
