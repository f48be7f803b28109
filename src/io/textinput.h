// One input read line by line, or in blocks: a plain, gzip or compress file
// or standard input (through stream_input), with its name, the number of the
// line last read and that line, as read and without its line end. A read
// error ends the run with "Error. Cannot read file NAME: REASON\n" on
// standard error (readerr.h's words), NAME the file as opened, or "standard
// input". The stream is closed when the object goes (an error ended the run,
// say); close() closes it and checks a decompressor.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "streams.h"

// Ends the run with "Error. Cannot open NAME: REASON\n" on standard error
// unless `name` opens as a file for reading (a folder does not). A name
// beginning with "--" (standard input) or holding a "$" reference is left
// to stream_input. For an input opened by other means (ActlistInput, say)
// with the message TextInput's checked opening gives.
void check_readable(const std::string& name);

class TextInput {
 public:
  // What names a file, and how one that cannot be opened ends the run.
  enum class Opening {
    // A name beginning with "--" is standard input; any other a file, "$"
    // references expanded. A file that cannot be opened: stream_input's own
    // message ("Unable to open(r) file NAME\n").
    plain,
    // The same names. A file that cannot be opened, or a folder:
    // "Error. Cannot open NAME: REASON\n" on standard error (a name with a
    // "$" reference: stream_input's message, as for plain).
    checked,
    // "-" is standard input; a name beginning with "--" is refused
    // ("Error. Cannot open NAME: a file name may not begin with "--" (use
    // ./NAME)\n"); any other as for checked.
    dash_stdin,
  };

  explicit TextInput(std::string name, Opening opening = Opening::dash_stdin);
  // An open stream (standard input, a test's own) read under `name`.
  TextInput(InputStream stream, std::string name);
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // Reads the next line; false at the end of the input (or once closed).
  bool next();
  // The same, and a copy of line() in `line` (empty at the end).
  bool next(std::string& line);
  // The line last read as read: with its line end when it has one, cut at
  // its first NUL byte (as read_line gives it).
  std::string_view raw() const { return raw_; }
  // The same without its line end: a "\n", then a "\r" before it (or a
  // last line's "\r").
  std::string_view line() const { return std::string_view(raw_).substr(0, chomped_); }
  // Number of the line last read (1 for the first), with the lines counted
  // by count_lines.
  long line_no() const { return line_no_; }
  // Counts `n` lines passed over by read_bytes.
  void count_lines(long n) { line_no_ += n; }

  // Reads up to `size` bytes from where the lines read left the input; 0
  // at its end.
  std::size_t read_bytes(char* to, std::size_t size);

  // The name as given ("-" for standard input with dash_stdin).
  const std::string& name() const { return name_; }
  // The stream, for a reader of its own.
  std::FILE* stream() const { return stream_.get(); }

  // Closes the input; a decompressor that failed on input read to its end
  // ends the run (stream_close). Nothing is read afterwards.
  void close();

  // Ends the run with the read error `err` (an errno value, 0 for none
  // known) of this input.
  [[noreturn]] void read_failed(int err) const;
  // Ends the run with "Error. NAME line N: MESSAGE\n" on standard error, N
  // the line last read.
  [[noreturn, gnu::format(printf, 2, 3)]] void fail(const char* fmt, ...) const;
  // The same for another line of this input.
  [[noreturn, gnu::format(printf, 3, 4)]] void fail_at(long line, const char* fmt, ...) const;

 private:
  std::string name_;
  std::string file_;       // as opened: "$" expanded; "--" for standard input
  std::string read_name_;  // NAME in read-error messages
  InputStream stream_;
  int is_pipe_ = 0;
  std::string raw_;
  std::size_t chomped_ = 0;
  long line_no_ = 0;
};
