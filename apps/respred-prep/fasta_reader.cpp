/*
 * Reads FASTA records one at a time from a TextInput. The header line that ends one record is kept
 * in line_, with have_header_ set, so the next call starts from it. Faults are reported through
 * the input at the current line, or at the record's header line.
 */
#include "fasta_reader.h"

#include <cctype>

#include "web_text.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string shown(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u > ' ' && u <= '~') return std::string("'") + c + "'";
  char code[8];
  // A tab, for example, gives "0x09".
  std::snprintf(code, sizeof code, "0x%02X", u);
  return code;
}

std::optional<char> append_residue_letters(std::string_view line, std::string& sequence) {
  for (char c : line) {
    if (is_blank(c)) continue;
    const auto u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above are rejected before isalpha, so no locale can let Latin-1 letters
    // through.
    if (u < 0x80 && std::isalpha(u)) {
      sequence += static_cast<char>(std::toupper(u));
    } else if (c == '*') {
      sequence += c;
    } else {
      return c;
    }
  }
  return std::nullopt;
}

// A chain name goes into every output line, file name and page: it must be
// printable UTF-8 text (its blanks already end it).
void FastaReader::check_name(const std::string& name) const {
  const std::string fault = chain_name_fault(name);
  if (fault.empty()) return;
  // Adds a conversion hint only to the not-UTF-8 fault.
  const bool latin1 = fault.starts_with("the chain name is not UTF-8");
  in_.fail("%s%s", fault.c_str(), latin1 ? "; iconv -f latin1 -t utf-8 converts a Latin-1 file" : "");
}

bool FastaReader::next(FastaRecord& record) {
  if (done_) return false;
  // Find the header: blank lines may come first, nothing else.
  while (!have_header_) {
    if (!in_.next(line_)) {
      in_.close();
      done_ = true;
      return false;
    }
    std::size_t i = 0;
    while (i < line_.size() && is_blank(line_[i])) ++i;
    if (i == line_.size()) continue;
    // A header must start in the first column; an indented '>' fails.
    if (line_[i] != '>' || i != 0) in_.fail("sequence text before the first '>' header");
    have_header_ = true;
  }
  have_header_ = false;
  record.header_line = in_.line_no();
  std::size_t begin = 1;
  while (begin < line_.size() && is_blank(line_[begin])) ++begin;
  std::size_t end = begin;
  while (end < line_.size() && !std::isspace(static_cast<unsigned char>(line_[end]))) ++end;
  if (begin == end) in_.fail("a '>' header without a name");
  record.name.assign(line_, begin, end - begin);
  check_name(record.name);
  record.sequence.clear();

  while (in_.next(line_)) {
    // Only a '>' in the first column starts the next record; an indented one fails as a residue
    // character.
    if (!line_.empty() && line_[0] == '>') {
      have_header_ = true;
      break;
    }
    if (const std::optional<char> bad = append_residue_letters(line_, record.sequence)) {
      in_.fail("%s in the sequence of %s is not a residue letter", shown(*bad).c_str(), record.name.c_str());
    }
  }
  // An empty record is reported at its header line.
  if (record.sequence.empty()) in_.fail_at(record.header_line, "the record %s has no residues", record.name.c_str());
  // At the end of the input, the file is closed at once.
  if (!have_header_) {
    in_.close();
    done_ = true;
  }
  return true;
}
