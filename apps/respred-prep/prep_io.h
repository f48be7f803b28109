// Input and output of the respred-prep subcommands: line-by-line reading of
// plain, gzip or compress files and standard input through the library's
// stream layer, output to standard output or to a file that only appears
// once it is complete (outfile.h), the check that no output is also an
// input, the GNU-style option loop, and the one-line error and warning
// messages.
#pragma once

#include <getopt.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "outfile.h"
#include "streams.h"

// The name to hand the stream layer for an input named on the command line:
// "--" for "-" (standard input), else the name itself once it opens as a
// file. Ends the process with "Error. Cannot open NAME: REASON" otherwise.
std::string checked_input_name(const std::string& name);

// One input file read line by line. "-" is standard input; any other name is
// a plain, gzip or compress file (recognised by its first bytes). Lines come
// without their line end (a "\r\n" end is removed whole). An unreadable file
// ends the process with "Error. Cannot open NAME: REASON".
class InputFile {
 public:
  explicit InputFile(std::string name);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next line; false at the end of the input.
  bool next(std::string& line);
  // Number of the line last returned (1 for the first).
  long line_no() const { return line_no_; }
  // The name as given on the command line ("-" for standard input).
  const std::string& name() const { return name_; }
  // Closes the file; a decompressor that failed ends the process.
  void close();

  // Ends the process with "Error. NAME line N: MESSAGE" (the current line).
  [[noreturn, gnu::format(printf, 2, 3)]] void fail(const char* fmt, ...) const;
  // The same for another line of this file.
  [[noreturn, gnu::format(printf, 3, 4)]] void fail_at(long line, const char* fmt, ...) const;

 private:
  std::string name_;
  std::string opened_;  // the name handed to the stream layer
  InputStream stream_;
  int is_pipe_ = 0;
  int compression_ = 0;
  long line_no_ = 0;
};

// Where a subcommand writes: OutputFile (outfile.h), standard output for ""
// or "-", else a file that appears only once it is complete.

// refuse_output_among_inputs() (outfile.h) for every file a subcommand
// may write into the folder `dir`: the existing files whose names begin with
// `prefix`. Ends the run with "Error. Output file NAME is also an input".
void refuse_folder_outputs_among_inputs(const std::string& dir, const std::string& prefix,
                                        const std::vector<std::string>& inputs);

// Prints a warning line ("Warning. ...") on standard error.
[[gnu::format(printf, 1, 2)]] void warn(const char* fmt, ...);

// The option loop of a subcommand: getopt_long over argv (argv[0] is the
// subcommand's name). Calls on_option(code, optarg) for every option but -h;
// for -h/--help prints `help` on standard output and returns -1. An unknown
// option or a missing value ends the process with an "Error." line. Returns
// the index of the first operand in argv.
int parse_options(int argc, char** argv, const char* shortopts, const option* longopts, const char* help,
                  const std::function<void(int, const char*)>& on_option);

// The label character of an option value: exactly one printable character
// that a residue file can carry as a label (not a blank and not '#', which
// starts a comment line). Ends the process otherwise.
char label_option(const char* subcommand, const char* value);
