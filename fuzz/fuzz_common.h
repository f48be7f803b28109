// Shared by the fuzz targets: silenced output channels, in-memory input
// streams and the catch that turns a process end into the end of one call.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fatal.h"

namespace fuzz {

// The bytes with every line end written the Windows way ("\n" as "\r\n").
inline std::string with_crlf(std::string_view bytes) {
  std::string s;
  s.reserve(bytes.size() * 2);
  for (char c : bytes) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

// Points out_stream() and err_stream() at /dev/null, once per process, so a
// long run does not flood the terminal. The targets print a lot: every
// reader reports what it read.
inline void silence_output() {
  static std::FILE* null = [] {
    std::FILE* fp = std::fopen("/dev/null", "w");
    if (fp == nullptr) std::abort();
    return fp;
  }();
  out_stream() = null;
  err_stream() = null;
}

// The start of every call: the program's channels silenced and the input
// as text.
inline std::string_view input(const std::uint8_t* data, std::size_t size) {
  silence_output();
  return {reinterpret_cast<const char*>(data), size};
}

// Runs one call of the code under test. A fatal error throws ProcessExit,
// which in the program ends the process; here it only ends the call.
// Returns true when the call returned normally.
inline bool run(const std::function<void()>& f) {
  try {
    f();
    return true;
  } catch (const ProcessExit& e) {
    // Every process end of the readers is an error end (status 1) or, for
    // the parser's usage and collision cases, 0. Anything else is a bug.
    if (e.status != 0 && e.status != 1) std::abort();
    return false;
  }
}

// A read-only FILE* over a private copy of some bytes; embedded NULs are
// data. An empty input reads from /dev/null (fmemopen refuses size 0 on
// older C libraries).
class MemStream {
 public:
  explicit MemStream(std::string_view bytes) : buf_(bytes) {
    fp_ = buf_.empty() ? std::fopen("/dev/null", "r") : fmemopen(buf_.data(), buf_.size(), "r");
    if (fp_ == nullptr) std::abort();
  }
  ~MemStream() { std::fclose(fp_); }
  MemStream(const MemStream&) = delete;
  MemStream& operator=(const MemStream&) = delete;
  std::FILE* get() const { return fp_; }

 private:
  std::string buf_;
  std::FILE* fp_ = nullptr;
};

// An in-memory file named by its /proc/self/fd path, for the readers that
// take a file name; rewritten for every input. Keep one per role for the
// whole run (a static), so no descriptor is opened per input.
class MemFile {
 public:
  MemFile() : fd_(memfd_create("fuzz-input", 0)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  const std::string& hold(std::string_view bytes) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    return path_;
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// A file whose first byte is 0x1F is handed to a decompressor (gzip or
// uncompress, as a child process) by the stream layer: not the code under
// test, and far too slow for a fuzzer. The targets that read through the
// stream layer pass such inputs over.
inline bool starts_compressed(std::string_view bytes) { return !bytes.empty() && bytes[0] == '\x1f'; }

// Sends out_stream() to a buffer for the duration of one call; text() is
// what was written. The previous channel comes back at the end.
class CaptureOutput {
 public:
  CaptureOutput() : saved_(out_stream()) {
    fp_ = open_memstream(&buf_, &size_);
    if (fp_ == nullptr) std::abort();
    out_stream() = fp_;
  }
  ~CaptureOutput() {
    out_stream() = saved_;
    std::fclose(fp_);
    std::free(buf_);
  }
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;
  std::string text() {
    std::fflush(fp_);
    return std::string(buf_, size_);
  }

 private:
  std::FILE* saved_;
  std::FILE* fp_ = nullptr;
  char* buf_ = nullptr;
  std::size_t size_ = 0;
};

// What one call gives: its normal result, or "refused " and the message of
// the process end (status 1 only: a reader's error end).
inline std::string outcome(const std::function<std::string()>& f) {
  try {
    return f();
  } catch (const ProcessExit& e) {
    if (e.status != 1) std::abort();
    return "refused " + e.message;
  }
}

// The lines of `text`, each with its newline when it has one.
inline std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t nl = text.find('\n', i);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return lines;
}

// Fails the run with a message on the real standard error (the program's
// channels are silenced): a broken invariant is a finding like a crash.
[[noreturn]] inline void invariant_failed(const char* what) {
  std::fprintf(stderr, "fuzz invariant failed: %s\n", what);
  std::abort();
}

#define FUZZ_CHECK(cond)                          \
  do {                                            \
    if (!(cond)) ::fuzz::invariant_failed(#cond); \
  } while (0)

}  // namespace fuzz
