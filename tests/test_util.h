// Shared helpers for every test program: capturing both output channels,
// expecting a process end, temporary folders, reading files and running
// other programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fatal.h"

// Redirects out_stream() and err_stream() to memory for its lifetime.
class CaptureOutput {
 public:
  CaptureOutput();
  ~CaptureOutput();
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;
  std::string out();  // everything written to the output channel so far
  std::string err();

 private:
  std::FILE* saved_out_;
  std::FILE* saved_err_;
  std::FILE* out_;
  std::FILE* err_;
  char* out_buf_ = nullptr;
  char* err_buf_ = nullptr;
  std::size_t out_len_ = 0;
  std::size_t err_len_ = 0;
};

// What a call that ends the process left behind.
struct ExitResult {
  bool ended = false;  // false when the call returned normally
  int status = -1;
  std::string message;
  Channel channel = Channel::out;
};

// Runs `f`, catching the process end. Output printed before the end is
// captured by whatever CaptureOutput is active.
ExitResult catch_exit(const std::function<void()>& f);

// Expects `f` to end the process with this status, message and channel.
void expect_exit(const std::function<void()>& f, int status, const std::string& message,
                 Channel channel = Channel::out);

// A fresh temporary directory removed, with all it holds, at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The full name of `name` in the directory (which need not exist yet).
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes a file in the directory and returns its full name.
  std::string write(const std::string& name, const std::string& contents) const;

 private:
  std::filesystem::path path_;
};

// A FILE* over a copy of `text` (fmemopen); closed by the caller or by the guard.
struct MemFile {
  explicit MemFile(const std::string& text);
  ~MemFile();
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  std::FILE* fp;
  std::string buffer;
};

// Puts back, when the scope ends, the globals a test changes: variables
// (the verbosity flags), environment variables and
// the working directory; the latest change is undone first.
//
//   Restore restore;
//   restore.set(nn_verbose, 0).env("RESPRED_X", "/data");
class Restore {
 public:
  Restore() = default;
  // One variable, given `value` for the scope.
  template <class T, class U>
  Restore(T& var, U&& value) {
    set(var, std::forward<U>(value));
  }
  ~Restore();
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

  // Keeps the value of `var` to put back.
  template <class T>
  Restore& keep(T& var) {
    undo_.push_back([&var, saved = var]() mutable { var = std::move(saved); });
    return *this;
  }
  // Keeps the value of `var`, then gives it `value`.
  template <class T, class U>
  Restore& set(T& var, U&& value) {
    keep(var);
    var = std::forward<U>(value);
    return *this;
  }
  // Sets an environment variable (unsets it for a null value).
  Restore& env(const char* name, const char* value);
  Restore& env(const char* name, const std::string& value) { return env(name, value.c_str()); }
  // Changes the working directory.
  Restore& cwd(const std::filesystem::path& dir);

 private:
  std::vector<std::function<void()>> undo_;
};

// The whole file as bytes ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

// The names in a folder, sorted, hidden ones included (none when the folder
// does not exist).
std::vector<std::string> names_in(const std::filesystem::path& folder);

// How often `what` stands in `text` (overlapping places counted).
std::size_t occurrences(const std::string& text, const std::string& what);

// What a program run by run_command left behind.
struct RunResult {
  int status = -1;  // its exit status; 128 + N when signal N ended it
  std::string out;  // standard output
  std::string err;  // standard error ("" with err_to_out)
};

// How run_command runs a program; every field may be left out.
struct CommandOptions {
  std::string input = {};                                     // standard input
  std::filesystem::path folder = {};                          // working folder (and PWD); empty: this one
  std::vector<std::pair<std::string, std::string>> env = {};  // variables set for the program
  bool err_to_out = false;                                    // standard error into `out`
  std::function<bool()> in_child = {};  // run in the child before the program (limits); false fails it
};

// Runs argv[0] (a path, or a name looked up in PATH) with the other words as
// its arguments, no shell between, and waits for it. A program that cannot
// be started ends with status 127 (125 when the set-up in the child fails).
RunResult run_command(const std::vector<std::string>& argv, const CommandOptions& options = {});

// Runs a bash script (for pipelines and redirections) as run_command runs a program.
RunResult run_script(const std::string& script, const CommandOptions& options = {});

// Runs a shell command with the test's own output channels; returns its exit
// status (for making fixtures, e.g. gzip files).
int run_shell(const std::string& cmd);

// Runs `child` in a forked copy of this process, which ends with what it
// returns, and returns the raw wait status (for WIFSIGNALED and the like).
int wait_status_of(const std::function<int()>& child);

// The exit status of a raw wait status: 128 + N for signal N.
int exit_status(int wait_status);
