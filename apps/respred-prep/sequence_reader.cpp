#include "sequence_reader.h"

#include <cctype>

#include "actutils.h"
#include "fatal.h"
#include "prep_io.h"

namespace {

bool blank_or_comment(const std::string& line) {
  for (char c : line) {
    if (c == '#') return true;
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

long long letters_of(const std::string& line) {
  long long n = 0;
  for (char c : line) n += !std::isspace(static_cast<unsigned char>(c));
  return n;
}

}  // namespace

SequenceReader::SequenceReader(const std::string& path) : name_(checked_input_name(path)) {
  int compression = 0;
  stream_ = stream_input(name_, &is_pipe_, &compression);
  open_ = true;
  // The first line that is not blank decides the format.
  while (read(pending_)) {
    if (blank_or_comment(pending_) && pending_.find('#') == std::string::npos) continue;
    have_pending_ = true;
    fasta_ = pending_[0] == '>';
    break;
  }
}

SequenceReader::~SequenceReader() = default;

bool SequenceReader::read(std::string& line) {
  if (!read_line(stream_.get(), line)) return false;
  ++line_no_;
  return true;
}

void SequenceReader::close() {
  if (open_) stream_close(stream_, is_pipe_, name_);
  open_ = false;
}

bool SequenceReader::next(std::string& text, long long& residues) {
  text.clear();
  residues = 0;
  if (!have_pending_) return false;
  return fasta_ ? next_fasta(text, residues) : next_residues(text, residues);
}

bool SequenceReader::next_residues(std::string& text, long long& residues) {
  std::string first_name, name;
  int last_pos = 0;
  std::string line = std::move(pending_);
  have_pending_ = false;
  do {
    if (blank_or_comment(line)) {
      text += line;
      continue;
    }
    int pos = 0;
    if (!actlist_line_key(line, name, pos)) {
      const std::size_t end = line.find_first_of("\r\n");
      fatal_err("Error. Not a residue line in %s line %lld: %s\n", name_.c_str(), line_no_, line.substr(0, end).c_str());
    }
    if (residues > 0 && (name != first_name || pos < last_pos)) {
      pending_ = std::move(line);
      have_pending_ = true;
      return true;
    }
    if (residues == 0) first_name = name;
    last_pos = pos;
    ++residues;
    text += line;
  } while (read(line));
  return true;
}

bool SequenceReader::next_fasta(std::string& text, long long& residues) {
  std::string line = std::move(pending_);
  have_pending_ = false;
  if (line[0] != '>') fatal_err("Error. Text before the first FASTA header in %s line %lld\n", name_.c_str(), line_no_);
  text += line;
  while (read(line)) {
    if (line[0] == '>') {
      pending_ = std::move(line);
      have_pending_ = true;
      return true;
    }
    residues += letters_of(line);
    text += line;
  }
  return true;
}
