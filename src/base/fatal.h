// Output channels and process ends.
//
// Every line the program prints goes through outf()/errf(), so tests can point
// the two channels at in-memory streams. A fatal condition never calls exit()
// deep inside a reader: it throws ProcessExit, which carries the exit status and
// the message, and the one place that catches it (run_program of program.h, a
// test or a fuzz target) prints the message and turns it into the exit status.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

enum class Channel { out, err, both };

// Not derived from std::exception on purpose: no catch (std::exception&) can
// swallow the end of the process by accident.
struct ProcessExit {
  int status;
  std::string message;
  Channel channel = Channel::out;
  // Lines already printed on standard output that lead up to the message
  // (the option parser's notices before its usage line); a program that
  // copies its errors to standard error copies them too, first.
  std::string shown_before{};
  // One line for standard error after the message, "hint: ...\n", naming
  // the likely fix of a cryptic error; empty when there is none.
  std::string hint{};
};

// The current output and error streams (stdout and stderr unless redirected).
std::FILE*& out_stream();
std::FILE*& err_stream();

[[gnu::format(printf, 1, 2)]] void outf(const char* fmt, ...);
[[gnu::format(printf, 1, 2)]] void errf(const char* fmt, ...);
void out_write(const char* data, std::size_t n);
// printf into a std::string.
[[gnu::format(printf, 1, 2)]] std::string cformat(const char* fmt, ...);
// The same for a va_list (the caller's va_end ends it).
[[gnu::format(printf, 1, 0)]] std::string vcformat(const char* fmt, std::va_list ap);

// Ends the process: throws ProcessExit. The message is printed verbatim on the
// given channel by whoever catches it.
[[noreturn]] void end_process(int status, std::string message = {}, Channel channel = Channel::out);
// The common case: a formatted message on standard output and status 1.
[[noreturn, gnu::format(printf, 1, 2)]] void fatal(const char* fmt, ...);
// A formatted message on standard error and status 1.
[[noreturn, gnu::format(printf, 1, 2)]] void fatal_err(const char* fmt, ...);

// Prints the message of a ProcessExit on its channel(s) and flushes; returns its status.
int report_exit(const ProcessExit& e);
