// Shared helpers for the unit tests: capturing both output channels,
// expecting a process end, temporary files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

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

// A fresh temporary directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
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

// Sets an environment variable (unsets it for a null value) for a scope and
// restores what it was afterwards.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value);
  EnvGuard(const char* name, const std::string& value) : EnvGuard(name, value.c_str()) {}
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

std::string read_file(const std::string& path);
// Runs a shell command, returns its exit status (for making gzip fixtures).
int run_shell(const std::string& cmd);
