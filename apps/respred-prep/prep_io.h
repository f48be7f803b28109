// Input and output of the respred-prep subcommands: their inputs are the
// library's TextInput (textinput.h: "-" is standard input), their output goes
// to standard output or to a file that only appears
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
#include "textinput.h"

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
