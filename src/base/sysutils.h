// Command-line parameters and run information: the table-driven option
// parser with its usage table and parameter listing, the run header, and the
// expansion of "$" references in file names.
//
// What a function here prints (its "#" lines, listings and warnings) goes to
// the MessageSink given as its last argument: the output channel unless the
// caller gives another. Errors end the process through fatal.h.
#pragma once

#include <sys/utsname.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "messages.h"

// Option type codes. The numbers are part of the table format.
enum : int {
  PTYPE_SWITCH = 1,     // int; flips between 0 and 1, no value word
  PTYPE_INT = 2,        // int, "%d"
  PTYPE_FLOAT = 3,      // float, "%f"
  PTYPE_LONG = 4,       // long, "%ld"
  PTYPE_DOUBLE = 5,     // double, "%lf"
  PTYPE_CHAR = 8,       // char, first character
  PTYPE_STRING = 10,    // std::string, at most 55 characters
  PTYPE_FILENAME = 11,  // std::string, at most 255 characters
  PTYPE_LINE = 12,      // std::string, at most 1023 characters
};

// Text capacities of the fixed-size text fields (terminator included).
constexpr std::size_t STRING_CAP = 56;
constexpr std::size_t FILENAME_CAP = 256;
constexpr std::size_t LINE_CAP = 1024;

// One row of an option table; a row with a null name ends the table.
// `value` points at the variable of the row's type (std::string for the three
// text types).
struct PARAM {
  const char* name;          // the option word, with its "-"
  int seen;                  // set to 1 once the option was applied
  int type;                  // PTYPE_*
  void* value;               // the variable that receives the value
  const char* description;   // help text
  const char* default_text;  // default value, as text
};

// The whole command-line set-up: defaults, "-h", run header, option parsing,
// the positional-word count check and the parameter listing. On return argv
// holds the program name and the positional words. Ends the process for "-h"
// (status 0) and for an unusable command line (status 1).
void pparse(int* argc, std::vector<std::string>* argv, PARAM* param, int n, const char* synopsis,
            MessageSink& msg = stdout_sink());

// Sets every variable from its default text. Ends the process on a duplicate
// option name (status 1) or an undefined type code.
void param_init(PARAM* param);

// Takes the options out of argv, wherever they stand, and leaves the program
// name and the positional words. Returns 1 on success, 0 when a word cannot be
// used (the message is printed). verbose: echo lines and the break message.
int clparse_mn(int* argc, std::vector<std::string>* argv, PARAM* param, int verbose, MessageSink& msg = stdout_sink());

// Prints the usage table.
void usage(PARAM* param, MessageSink& msg = stdout_sink());

// Expands "$" references in the string and file-name values, then prints the
// parameter listing.
void pprint(PARAM* param, MessageSink& msg = stdout_sink());

// The silent set-up: pparse without the run header, the echo lines, the
// break message and the listing; the "$" references in the string and
// file-name values are still expanded. Ends the process where pparse does.
void spparse(int* argc, std::vector<std::string>* argv, PARAM* param, int n, const char* synopsis,
             MessageSink& msg = stdout_sink());

// The older parser: options must come before the positional words. Applies
// options from argv[1] on and stops at the first word that is not an option
// (no "-", or "--..."), at a break word ("-" and a non-letter) or when the
// words run out. PTYPE_LINE options are not supported, and a text option
// without a value word is an unrecognized parameter. A text value longer than
// its field is refused with the same "Error. ... too long" line as clparse_mn,
// but by returning 0: this parser never ends the process. On success argv is
// replaced by the vector "moved back by one word": entries 1.. are the words
// left unprocessed and argc is 1 plus their number; entry 0 is the word just
// before them, or, when the words ran out, the word before the last word
// processed (the program name when there was none). Returns 1 on success, 0
// when a word cannot be used (the message is printed). A null table returns 1
// and changes nothing.
int clparse(int* argc, std::vector<std::string>* argv, PARAM* param, int verbose, MessageSink& msg = stdout_sink());

// Expands "$" references in the values of the string and file-name rows (an
// expansion too long for its field ends the process, as in pprint). Returns 1.
int param_env(PARAM* param);

// The value of the environment variable `name`, or "unknown" when it is unset.
std::string envir(const std::string& name);

// Seeds the drand48 generator; a seed of 0 takes the current time in seconds.
// Prints "# Random seed is %ld\n" with the seed used.
void setseed(long seed, MessageSink& msg = stdout_sink());

// 1 when `path` exists and can be opened for reading, else 0. No "$" expansion.
int filereadable(const std::string& path);

// The current local date and time in the 24-character ctime form, without
// its line end.
std::string tdate();

// ---------------------------------------------------------------------------
// Run header and file-name expansion

extern struct utsname host_info;

// Prints the five run-header lines (command line, date, user, PWD, host).
// Ends the process with status 2 when the host cannot be identified.
void sysinfo(int argc, const std::vector<std::string>& argv, MessageSink& msg = stdout_sink());

// The five header lines as text; pure, for testing.
std::string run_header(const std::vector<std::string>& argv, std::time_t now, const char* user, const char* pwd,
                       const struct utsname& host);

// One "$" reference: "$PID..." gives the process id; "$NAME/rest" the
// variable's value followed by "/rest" up to the first white space; anything
// else (no "$", an empty name, an unset variable) comes back unchanged.
std::string envfile(std::string_view ref);

// A file name with every "$" reference expanded; the result ends at the
// first line end.
std::string xenvfile(std::string_view name);

// Expands `name` in place with xenvfile. An expansion that does not fit a
// file-name field (more than 255 characters) ends the process with an
// "Error." message.
void expand_filename(std::string& name);
