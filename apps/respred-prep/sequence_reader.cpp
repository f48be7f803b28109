#include "sequence_reader.h"

#include <cerrno>
#include <cstring>

#include "actutils.h"
#include "fatal.h"
#include "prep_io.h"
#include "readerr.h"

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 17;  // stays in the cache between the read and the write

// White space as the C library's isspace knows it in the "C" locale.
bool is_white(char c) { return c == ' ' || static_cast<unsigned>(c - '\t') < 5u; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool blank_or_comment(std::string_view line) {
  for (char c : line) {
    if (c == '#') return true;
    if (!is_white(c)) return false;
  }
  return true;
}

bool all_white(std::string_view line) {
  for (char c : line) {
    if (!is_white(c)) return false;
  }
  return true;
}

long long letters_of(const char* p, const char* end) {
  long long n = 0;
  for (; p != end; ++p) n += !is_white(*p);
  return n;
}

// The chain name and position of the usual residue line: a label, a letter
// and the name, each followed by blanks, then a decimal position without a
// sign or a leading zero. Gives exactly what the predictor's line parser
// gives for such a line; false for anything else (which then goes through
// that parser).
bool quick_key(const char* p, const char* end, std::string_view& name, int& pos) {
  if (end - p < 7 || is_white(p[0])) return false;
  ++p;  // the label
  while (p != end && is_blank(*p)) ++p;
  if (p == end || is_white(*p)) return false;
  ++p;  // the letter
  if (p == end || !is_blank(*p)) return false;
  while (p != end && is_blank(*p)) ++p;
  const char* b = p;
  while (p != end && !is_white(*p)) ++p;
  if (p == b || p == end || !is_blank(*p)) return false;
  name = std::string_view(b, static_cast<std::size_t>(p - b));
  while (p != end && is_blank(*p)) ++p;
  if (p == end || static_cast<unsigned>(*p - '1') >= 9u) return false;
  long long x = 0;
  for (int n = 0; n < 9 && p != end && static_cast<unsigned>(*p - '0') < 10u; ++n, ++p) x = x * 10 + (*p - '0');
  if (p != end && static_cast<unsigned>(*p - '0') < 10u) return false;
  pos = static_cast<int>(x);
  return true;
}

}  // namespace

SequenceReader::SequenceReader(const std::string& path) : name_(checked_input_name(path)) {
  int compression = 0;
  stream_ = stream_input(name_, &is_pipe_, &compression);
  open_ = true;
  capacity_ = kBlock;
  buf_ = std::make_unique<char[]>(capacity_);
  // The first line that is not blank decides the format.
  std::size_t end = 0, next = 0;
  while (line(&end, &next)) {
    if (!all_white(std::string_view(buf_.get() + pos_, end - pos_))) {
      fasta_ = buf_[pos_] == '>';
      break;
    }
    pos_ = next;
    ++line_no_;
  }
}

SequenceReader::~SequenceReader() = default;

void SequenceReader::close() {
  if (open_) stream_close(stream_, is_pipe_, name_);
  open_ = false;
}

bool SequenceReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    dropped_ += static_cast<long long>(begin_);
    std::memmove(buf_.get(), buf_.get() + begin_, filled_ - begin_);
    pos_ -= begin_;
    filled_ -= begin_;
    begin_ = 0;
  }
  // A sequence longer than half the buffer: room for it to grow.
  if (filled_ > capacity_ / 2) {
    auto bigger = std::make_unique<char[]>(2 * capacity_);
    std::memcpy(bigger.get(), buf_.get(), filled_);
    buf_ = std::move(bigger);
    capacity_ *= 2;
  }
  std::FILE* fp = stream_.get();
  const std::size_t n = std::fread(buf_.get() + filled_, 1, capacity_ - filled_, fp);
  if (n == 0) {
    if (std::ferror(fp)) read_failed(fp, errno);
    eof_ = true;
    return false;
  }
  if (std::memchr(buf_.get() + filled_, '\0', n) != nullptr) nul_seen_ = true;
  filled_ += n;
  return true;
}

bool SequenceReader::line(std::size_t* end, std::size_t* next) {
  std::size_t searched = pos_;
  for (;;) {
    const char* from = buf_.get() + searched;
    if (const void* nl = std::memchr(from, '\n', filled_ - searched)) {
      *end = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.get());
      *next = *end + 1;
      break;
    }
    searched = filled_ - pos_;  // offsets from pos_: fill() may move the line
    if (!fill()) {
      if (pos_ == filled_) return false;
      *end = *next = filled_;  // the last line, without a line end
      break;
    }
    searched += pos_;
  }
  if (nul_seen_) {
    if (const void* nul = std::memchr(buf_.get() + pos_, '\0', *end - pos_)) {
      *end = static_cast<std::size_t>(static_cast<const char*>(nul) - buf_.get());
    }
  }
  return true;
}

std::string SequenceReader::line_text(std::size_t end, std::size_t next) const {
  std::string text(buf_.get() + pos_, end - pos_);
  if (end != next && buf_[end] == '\n') text += '\n';
  return text;
}

bool SequenceReader::next(std::string_view& text, long long& residues) {
  residues = 0;
  begin_ = pos_;
  std::size_t end = 0, next = 0;
  if (!line(&end, &next)) {
    text = {};
    return false;
  }
  if (fasta_) {
    next_fasta(residues);
  } else {
    next_residues(residues);
  }
  text = std::string_view(buf_.get() + begin_, pos_ - begin_);
  return true;
}

void SequenceReader::next_residues(long long& residues) {
  int last_pos = 0;
  std::string slow_name;
  std::size_t end = 0, next = 0;
  while (line(&end, &next)) {
    const char* p = buf_.get() + pos_;
    std::string_view name;
    int pos = 0;
    if (end > pos_ && *p == '#') {
      // a comment line
    } else if (quick_key(p, buf_.get() + end, name, pos)) {
    } else {
      const std::string text = line_text(end, next);
      if (blank_or_comment(text)) {
        pos_ = next;
        ++line_no_;
        continue;
      }
      if (!actlist_line_key(text, slow_name, pos)) {
        const std::size_t cut = text.find_first_of("\r\n");
        fatal_err("Error. Not a residue line in %s line %lld: %s\n", name_.c_str(), line_no_ + 1,
                  text.substr(0, cut).c_str());
      }
      name = slow_name;
    }
    if (end == pos_ || *p == '#') {
      // Comment and empty lines go with the sequence before.
    } else {
      if (residues > 0 && (name != first_name_ || pos < last_pos)) return;
      if (residues == 0) first_name_.assign(name);
      last_pos = pos;
      ++residues;
    }
    pos_ = next;
    ++line_no_;
  }
}

void SequenceReader::next_fasta(long long& residues) {
  std::size_t end = 0, next = 0;
  bool first = true;
  while (line(&end, &next)) {
    const char* p = buf_.get() + pos_;
    if (end > pos_ && *p == '>') {
      if (!first) return;
    } else {
      if (first) fatal_err("Error. Text before the first FASTA header in %s line %lld\n", name_.c_str(), line_no_ + 1);
      residues += letters_of(p, buf_.get() + end);
    }
    first = false;
    pos_ = next;
    ++line_no_;
  }
}
