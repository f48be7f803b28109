// A streaming FASTA reader: one record at a time, so memory follows the
// longest sequence, not the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "prep_io.h"

struct FastaRecord {
  std::string name;      // the first word of the header
  long header_line = 0;  // line number of the header
  std::string sequence;  // upper-case letters and '*', blanks removed
};

// A character of a sequence for a message: itself, quoted, when printable,
// else its code ("0x0D").
std::string shown(char c);

// Appends the residues of one sequence line (without its line end) to
// `sequence` as a record's lines give them: ASCII letters upper-cased, '*'
// kept, blanks and tabs passed over. Returns the first character that is
// none of these (nothing appended from it on), or nothing.
std::optional<char> append_residue_letters(std::string_view line, std::string& sequence);

// Reads FASTA records from a file ("-" for standard input, or compressed).
// Blank lines are skipped anywhere. Every fault ends the process with an
// "Error. FILE line N: ..." line: text before the first header, a header
// without a name, a name that is not printable UTF-8 text (a control
// character, bytes that are no UTF-8), a character in a sequence line that is neither a letter,
// '*', a blank nor a tab, and a record without residues.
class FastaReader {
 public:
  explicit FastaReader(const std::string& filename) : in_(filename) {}
  // The next record; false after the last one (the file is then closed).
  bool next(FastaRecord& record);
  const TextInput& input() const { return in_; }

 private:
  void check_name(const std::string& name) const;

  TextInput in_;
  std::string line_;
  bool have_header_ = false;  // line_ holds the next record's header
  bool done_ = false;
};
