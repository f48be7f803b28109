// Text and stream utilities: input streams over plain files, compressed files
// and standard input; word splitting and number lists; letter lookup; the
// formatted-scanning primitives the readers share.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "xyzutils.h"

// ---------------------------------------------------------------------------
// Input streams

// An open input: a plain file, standard input, or the pipe from a
// decompressing child process. Move-only. If it is destroyed while still open
// (an error ended the run), the file is closed and the child is reaped
// silently, so no process is ever left behind.
class InputStream {
 public:
  InputStream() = default;
  InputStream(std::FILE* fp, pid_t child, bool owned) : fp_(fp), child_(child), owned_(owned) {}
  InputStream(InputStream&& o) noexcept { *this = std::move(o); }
  InputStream& operator=(InputStream&& o) noexcept;
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;
  ~InputStream();

  std::FILE* get() const { return fp_; }
  bool is_open() const { return fp_ != nullptr; }
  pid_t child() const { return child_; }

  // Closes the file and waits for the child; returns the child's wait status
  // (0 when there was no child). Used by stream_close.
  int close_and_wait();

 private:
  std::FILE* fp_ = nullptr;
  pid_t child_ = -1;
  bool owned_ = false;  // false for standard input, which is never closed here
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

// Reads one whole line, whatever its length, into `line` (the newline kept
// when present). A NUL byte ends the line's text, as it would for a C string.
// Returns false at the end of the input (nothing read).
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
