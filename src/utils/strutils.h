// Text utilities: word splitting and number lists, fixed-width splitting,
// sequence text and amino-acid codes.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ranged.h"
// Callers of the readers find the streams and the scanning primitives here too.
#include "scan.h"
#include "streams.h"

// ---------------------------------------------------------------------------
// Word splitting and number lists

// A set of word separators, fixed once made: a value that every reader
// is handed, so that two runs that split with different sets never meet.
class Separators {
 public:
  explicit Separators(std::string_view chars);
  bool operator()(char c) const { return is_sep_[static_cast<unsigned char>(c)]; }
  const std::string& chars() const { return chars_; }
  // No digit, point or sign among them.
  bool plain() const { return plain_; }

 private:
  std::array<bool, 256> is_sep_{};
  std::string chars_;
  bool plain_ = true;
};

// Blank, comma and tab: what lists, weight files and numbers are split at.
const Separators& default_separators();
// The blank alone: the predictor's residue files.
const Separators& blank_separators();

// Splits `text` into words at runs of separators, after trimming trailing
// blanks. Words of any length are kept whole.
std::vector<std::string> split(std::string_view text, const Separators& sep = default_separators());

// Index of the first occurrence of `c` in `text`, or -1.
int strpos(std::string_view text, int c);

// The words of `text` (see split) converted with strtod (longest numeric
// prefix, 0 when there is none) and narrowed to float, over 0..n-1.
Ranged<float> fvector_split(std::string_view text, int* n, const Separators& sep = default_separators());

// Appends the numbers of `text` to `out` exactly as fvector_split would
// compute them, without building the word list. Returns the number of words.
int append_split_values(std::string_view text, std::vector<float>& out, const Separators& sep = default_separators());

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
