// Fuzz target: the two sequence readers of respred-prep on one file (an
// in-memory file, by its /proc/self/fd name): FastaReader (fasta, pssm
// --fasta) record by record, and SequenceReader (split), which hands out
// whole sequences of a FASTA or residue file as their lines.
//
// Beyond "no crash":
// - a record has a name of one word and a sequence of upper-case letters and
//   '*'; the records written out again (">NAME\nSEQUENCE\n") read back the
//   same;
// - the same file with Windows line ends gives the same records, or the same
//   refusal;
// - SequenceReader's sequences, joined, are the file from its first line that
//   is not blank: nothing is lost or repeated; it finds FASTA exactly when
//   that line begins with '>' (a line ends at a NUL byte, as the stream
//   layer reads it);
// - where FastaReader accepts the file, SequenceReader finds as many
//   sequences, each with as many residues as the record has letters.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fasta_reader.h"
#include "fuzz_common.h"
#include "sequence_reader.h"

namespace {

std::string write_fasta(const std::vector<FastaRecord>& records) {
  std::string s;
  for (const FastaRecord& r : records) s += ">" + r.name + "\n" + r.sequence + "\n";
  return s;
}

std::string describe(const std::vector<FastaRecord>& records) {
  std::string s;
  for (const FastaRecord& r : records) s += std::to_string(r.header_line) + " " + r.name + " " + r.sequence + "\n";
  return s;
}

// Every record of the file at `path`; false (and `message` set) on a refusal.
bool read_records(const std::string& path, std::vector<FastaRecord>& records, std::string& message) {
  records.clear();
  message.clear();
  try {
    FastaReader reader(path);
    FastaRecord r;
    while (reader.next(r)) {
      FUZZ_CHECK(!r.name.empty() && !r.sequence.empty());
      for (char c : r.name) FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(c)));
      for (char c : r.sequence) FUZZ_CHECK((c >= 'A' && c <= 'Z') || c == '*');
      FUZZ_CHECK(r.header_line > (records.empty() ? 0 : records.back().header_line));
      records.push_back(r);
    }
    return true;
  } catch (const ProcessExit& e) {
    if (e.status != 1) std::abort();
    message = e.message;
    return false;
  }
}

bool is_blank_line(std::string_view line) {
  for (char c : line) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file;
  static fuzz::MemFile again;
  const std::string_view bytes = fuzz::input(data, size);
  if (fuzz::starts_compressed(bytes)) return 0;

  std::vector<FastaRecord> records;
  std::string message;
  const bool accepted = read_records(file.hold(bytes), records, message);
  if (accepted) {
    std::vector<FastaRecord> back;
    std::string back_message;
    FUZZ_CHECK(read_records(again.hold(write_fasta(records)), back, back_message));
    FUZZ_CHECK(back.size() == records.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      FUZZ_CHECK(back[i].name == records[i].name && back[i].sequence == records[i].sequence);
    }
  }
  if (bytes.find('\r') == std::string_view::npos) {
    std::vector<FastaRecord> crlf;
    std::string crlf_message;
    const bool crlf_accepted = read_records(file.hold(fuzz::with_crlf(bytes)), crlf, crlf_message);
    FUZZ_CHECK(crlf_accepted == accepted);
    FUZZ_CHECK(describe(crlf) == describe(records));
    FUZZ_CHECK(crlf_message == message);
  }

  // SequenceReader on the same file. It judges a line as a C-string reader
  // sees it (up to a NUL byte) but hands on the input's bytes unchanged.
  const std::vector<std::string> raw = fuzz::lines_of(bytes);
  std::vector<std::string> lines = raw;
  for (std::string& line : lines) line.erase(std::min(line.find('\0'), line.size()));
  std::size_t first = 0;
  while (first < lines.size() && is_blank_line(lines[first]) && lines[first].find('#') == std::string::npos) ++first;
  std::string rest;
  for (std::size_t i = first; i < raw.size(); ++i) rest += raw[i];
  std::vector<long long> counts;
  std::string joined;
  bool is_fasta = false;
  const bool complete = fuzz::run([&] {
    SequenceReader reader(file.hold(bytes));
    is_fasta = reader.is_fasta();
    std::string_view text;
    long long residues = 0;
    while (reader.next(text, residues)) {
      FUZZ_CHECK(!text.empty());
      joined += text;
      counts.push_back(residues);
    }
    reader.close();
  });
  FUZZ_CHECK(is_fasta == (first < lines.size() && lines[first][0] == '>'));
  if (complete) FUZZ_CHECK(joined == rest);
  if (accepted) {
    FUZZ_CHECK(complete && is_fasta == !records.empty());
    if (is_fasta) {
      FUZZ_CHECK(counts.size() == records.size());
      for (std::size_t i = 0; i < counts.size(); ++i) {
        FUZZ_CHECK(counts[i] == static_cast<long long>(records[i].sequence.size()));
      }
    }
  }
  return 0;
}
