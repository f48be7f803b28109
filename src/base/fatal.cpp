/*
 * Keeps the two redirectable channels and the printf-style writers over them; fatal and fatal_err
 * format a message and throw it as a ProcessExit, and report_exit, run by whoever catches it,
 * prints the message and returns its status.
 */
#include "fatal.h"

#include <cstdarg>
#include <vector>

std::FILE*& out_stream() {
  static std::FILE* fp = stdout;
  return fp;
}

std::FILE*& err_stream() {
  static std::FILE* fp = stderr;
  return fp;
}

std::string vcformat(const char* fmt, std::va_list ap) {
  std::va_list ap2;
  // The first vsnprintf uses up ap, so a copy is kept for a second pass: a 600-character text
  // gives n = 600, not below 512, so the string is sized to 600 and formatted again with room for
  // the terminator. A negative n (a format error) gives an empty string.
  va_copy(ap2, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  std::string s;
  if (n < 0) {
    va_end(ap2);
    return s;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    s.assign(small, static_cast<std::size_t>(n));
  } else {
    s.resize(static_cast<std::size_t>(n));
    std::vsnprintf(s.data(), s.size() + 1, fmt, ap2);
  }
  va_end(ap2);
  return s;
}

void outf(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::vfprintf(out_stream(), fmt, ap);
  va_end(ap);
}

void errf(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::vfprintf(err_stream(), fmt, ap);
  va_end(ap);
}

void out_write(const char* data, std::size_t n) { std::fwrite(data, 1, n, out_stream()); }

std::string cformat(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::string s = vcformat(fmt, ap);
  va_end(ap);
  return s;
}

void end_process(int status, std::string message, Channel channel) {
  throw ProcessExit{status, std::move(message), channel};
}

void fatal(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::string s = vcformat(fmt, ap);
  va_end(ap);
  end_process(1, std::move(s), Channel::out);
}

void fatal_err(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  std::string s = vcformat(fmt, ap);
  va_end(ap);
  end_process(1, std::move(s), Channel::err);
}

int report_exit(const ProcessExit& e) {
  // Channel::both passes both tests, so standard error gets the message before standard output;
  // standard output is flushed even when nothing was written to it.
  if (e.channel != Channel::out) {
    std::fwrite(e.message.data(), 1, e.message.size(), err_stream());
    std::fflush(err_stream());
  }
  if (e.channel != Channel::err) {
    std::fwrite(e.message.data(), 1, e.message.size(), out_stream());
  }
  std::fflush(out_stream());
  return e.status;
}
