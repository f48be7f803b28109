// Text and stream utilities: input streams over plain files, compressed files
// and standard input; word splitting and number lists; letter lookup; the
// formatted-scanning primitives the readers share.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "xyzutils.h"

// ---------------------------------------------------------------------------
// Input streams

// An open stream that may be the pipe to or from a child process: a plain
// file, a standard stream, or a pipe with the child's pid. Move-only. If it is
// destroyed while still open (an error ended the run), the file is closed and
// the child is reaped silently, so no process is ever left behind.
class ChildStream {
 public:
  ChildStream() = default;
  ChildStream(std::FILE* fp, pid_t child, bool owned) : fp_(fp), child_(child), owned_(owned) {}
  ChildStream(ChildStream&& o) noexcept { *this = std::move(o); }
  ChildStream& operator=(ChildStream&& o) noexcept;
  ChildStream(const ChildStream&) = delete;
  ChildStream& operator=(const ChildStream&) = delete;
  ~ChildStream();

  std::FILE* get() const { return fp_; }
  bool is_open() const { return fp_ != nullptr; }
  pid_t child() const { return child_; }
  bool owned() const { return owned_; }

  // Closes the file and waits for the child; returns the child's wait status
  // (0 when there was no child, -1 when it could not be waited for). Used by
  // stream_close.
  int close_and_wait();

 private:
  std::FILE* fp_ = nullptr;
  pid_t child_ = -1;
  bool owned_ = false;  // false for a standard stream, which is never closed here
};

// An open input: a plain file, standard input, or the pipe from a
// decompressing child process.
class InputStream : public ChildStream {
 public:
  using ChildStream::ChildStream;
};

// An open output: a plain file, standard output, or the pipe into a
// compressing child process.
class OutputStream : public ChildStream {
 public:
  using ChildStream::ChildStream;
};

// Opens a file for reading. Expands "$" references in `filename` in place. A
// name beginning with "--" is standard input. A file whose first bytes are
// 1F 9D (compress) or 1F 8B (gzip) is read through `uncompress -c` or
// `gzip -c -d -q`, started with an argument vector, never through a shell.
// is_pipe: 1 for a decompressor pipe; compression: 0 plain, 1 compress, 2 gzip.
// Every failure ends the process with its message on standard error.
InputStream stream_input(std::string& filename, int* is_pipe, int* compression);

// Closes a stream from stream_input. For a pipe, waits for the child and ends
// the process with "Unable to close I/O process, file %s!\n\n" when the child
// failed. A stream closed before its end is no error.
void stream_close(InputStream& stream, int is_pipe, const std::string& filename);

// Opens a file for writing. mode 0: the file itself (created or emptied); a
// name beginning with "--" is standard output. mode 1: the data goes through
// `compress -c -f`, mode 2 through `gzip -c`, into the file under exactly the
// given name; the child is started with an argument vector, never through a
// shell, and the program opens its output file. For "--" modes 1 and 2 print
// "# No compression for stdout" or "# No gzip for stdout" and give standard
// output. No "$" expansion. is_pipe: 1 for a compressor pipe, else 0.
// Failures end the process with a message on standard error: "Cannot write to
// %s\n" (the file cannot be opened for writing), "Unable to compress file!\n\n"
// (the child cannot be started), "Unrecognised compression format %d %s!\n\n"
// (another mode).
OutputStream stream_output(const std::string& filename, int* is_pipe, int mode);

// Closes a stream from stream_output; standard output is only flushed. For a
// pipe, waits for the compressor and ends the process with "Unable to close
// I/O process, file %s!\n\n" when it failed.
void stream_close(OutputStream& stream, int is_pipe, const std::string& filename);

// Reads one whole line, whatever its length, into `line` (the newline kept
// when present). A NUL byte ends the line's text, as it would for a C string.
// Returns false at the end of the input (nothing read). A read error, also
// one after part of a line, ends the run with "Error. Cannot read file NAME:
// REASON\n" on standard error, NAME as the stream's opener named it
// (readerr.h); exhausted memory with "Error. Cannot allocate a line buffer\n".
bool read_line(std::FILE* fp, std::string& line);

// ---------------------------------------------------------------------------
// Word splitting and number lists

// The word-separator set: blank, comma and tab at start.
extern std::string sepchars;
void def_sepchars(std::string_view chars);

// Splits `text` into words at runs of the characters of `sepchars`, after
// trimming trailing blanks. Words of any length are kept whole.
std::vector<std::string> split(std::string_view text);

// Index of the first occurrence of `c` in `text`, or -1.
int strpos(std::string_view text, int c);

// The words of `text` (see split) converted with strtod (longest numeric
// prefix, 0 when there is none) and narrowed to float, over 0..n-1.
Ranged<float> fvector_split(std::string_view text, int* n);

// Appends the numbers of `text` to `out` exactly as fvector_split would
// compute them, without building the word list. Returns the number of words.
int append_split_values(std::string_view text, std::vector<float>& out);

// strtod on a word that is not NUL-terminated: the longest numeric prefix.
double word_strtod(std::string_view word);

// ---------------------------------------------------------------------------
// Fixed-width splitting, sequence text and amino-acid codes

// Splits a line, up to its first line end, into words at runs of blanks and
// tabs; `words` is replaced by them (words of any length are kept whole).
// Returns the number of words; a line of blanks and tabs only gives 0.
int gsplit(std::string_view line, std::vector<std::string>& words);

// Most words gfvectorsplit accepts on a line is MAXWORDS - 1.
constexpr int MAXWORDS = 200;

// The words of a line (as gsplit cuts them) converted with "%f" into a float
// vector over 0..n-1. A word without a number gives 0. A line of MAXWORDS
// words or more ends the process with "fvectorsplit *n %d >= MAXWORDS %d\n"
// on both channels, before anything is converted.
Ranged<float> gfvectorsplit(std::string_view line, int* n);

// Upper-cases `text`, drops its blanks and replaces every character outside
// "ARNDCQEGHILKMFPSTWYV" by "X", in place; returns `text`.
std::string& string_filter(std::string& text);

// The amino-acid code table: row i holds the one-letter code in its first
// character and the three-letter code, terminated, from its second; the row
// after the twentieth has a 0 first character.
using ProteinCodeRow = std::array<char, 57>;
extern const std::array<ProteinCodeRow, 21> proteinlc;

// The one-letter code whose three-letter code equals the first three
// characters of `text` (case-sensitive), or 'X'.
char single_letter_code(std::string_view text);

// The three-letter code of a one-letter code (case-sensitive), or "XXX".
std::string triple_letter_code(char c);

// Case conversion in place under the process's character classification.
std::string& lowercase(std::string& text);
std::string& uppercase(std::string& text);

// Skips the comment lines ("#" first) at the stream's position, each whole,
// and leaves the stream at the first character of the next line. A 0 byte
// met there ends the skipping and is consumed.
void skip_comments(std::FILE* fp);

// ---------------------------------------------------------------------------
// Formatted-scanning primitives with the semantics of the C scanf
// conversions. Each works on a NUL-terminated text, advances `p` past what
// it consumed and returns true on success; on failure `p` is unspecified.

void scan_ws(const char*& p);                           // a blank in a pattern
bool scan_i(const char*& p, int& v);                    // %i: sign, 0x hex, 0 octal
bool scan_d(const char*& p, int& v);                    // %d
bool scan_ld(const char*& p, long& v);                  // %ld
bool scan_f(const char*& p, float& v);                  // %f
bool scan_lf(const char*& p, double& v);                // %lf
bool scan_s(const char*& p, std::string& w);            // %s: a run of non-white characters
bool scan_lit(const char*& p, std::string_view text);   // literal pattern text; blanks match any white space
