/*
 * Splits a residue or FASTA input into whole sequences without copying them. Bytes are read into
 * one buffer, line() finds each line in place, and next() returns a view from the sequence's first
 * byte to the line that ends it. fill() slides the bytes from begin_ onward to the front and
 * doubles the buffer once it is more than half full, so positions are kept as offsets into buf_.
 * The constructor skips leading blank lines and takes the format from the first other line.
 * next_fasta or next_residues then advances pos_ line by line and counts each line in in_ for
 * error messages.
 */
#include "sequence_reader.h"

#include <cstring>

#include "actutils.h"
#include "fatal.h"

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 17;  // stays in the cache between the read and the write

// White space as the C library's isspace knows it in the "C" locale.
bool is_white(char c) { return c == ' ' || static_cast<unsigned>(c - '\t') < 5u; }

// True for a line of white space only, or whose first non-white character is '#', such as "  #
// note".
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

// Every non-white byte counts, digits and punctuation included.
long long letters_of(const char* p, const char* end) {
  long long n = 0;
  for (; p != end; ++p) n += !is_white(*p);
  return n;
}

}  // namespace

SequenceReader::SequenceReader(const std::string& path) : in_(path) {
  capacity_ = kBlock;
  buf_ = std::make_unique<char[]>(capacity_);
  // The first line that is not blank decides the format.
  std::size_t end = 0, next = 0;
  // Blank lines skipped here move pos_ past them before next() sets begin_, so they belong to no
  // sequence.
  while (line(&end, &next)) {
    if (!all_white(std::string_view(buf_.get() + pos_, end - pos_))) {
      fasta_ = buf_[pos_] == '>';
      break;
    }
    pos_ = next;
    in_.count_lines(1);
  }
}

SequenceReader::~SequenceReader() = default;

void SequenceReader::close() { in_.close(); }

bool SequenceReader::fill() {
  if (eof_) return false;
  // Bytes before begin_ belong to sequences already handed out. Counting them in dropped_ keeps
  // offset() a position in the input.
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
  const std::size_t n = in_.read_bytes(buf_.get() + filled_, capacity_ - filled_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  // The flag lets line() skip the NUL search while no NUL has been read.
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
      // pos_ == filled_ means nothing follows the last line end.
      if (pos_ == filled_) return false;
      *end = *next = filled_;  // the last line, without a line end
      break;
    }
    searched += pos_;
  }
  // A NUL ends the line's text, as a C-string reader sees it. *next still points past the newline,
  // so the rest of the line is skipped.
  if (nul_seen_) {
    if (const void* nul = std::memchr(buf_.get() + pos_, '\0', *end - pos_)) {
      *end = static_cast<std::size_t>(static_cast<const char*>(nul) - buf_.get());
    }
  }
  return true;
}

void SequenceReader::line_text(std::size_t end, std::size_t next) {
  text_.assign(buf_.get() + pos_, end - pos_);
  // A line cut at a NUL, or the final line without a newline, gets no line end.
  if (end != next && buf_[end] == '\n') text_ += '\n';
}

bool SequenceReader::next(std::string_view& text, long long& residues) {
  residues = 0;
  // begin_ marks the sequence's start so that fill() keeps its bytes while later lines are read.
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
  std::size_t end = 0, next = 0;
  while (line(&end, &next)) {
    const char* p = buf_.get() + pos_;
    int pos = 0;
    if (end > pos_ && *p == '#') {
      // a comment line
    } else {
      line_text(end, next);
      if (blank_or_comment(text_)) {
        pos_ = next;
        in_.count_lines(1);
        continue;
      }
      // The predictor's own key of the line: the boundaries are its.
      if (!actlist_line_key(text_, key_name_, pos)) {
        const std::size_t cut = text_.find_first_of("\r\n");
        fatal_err("Error. Not a residue line in %s line %ld: %s\n", in_.name().c_str(), in_.line_no() + 1,
                  text_.substr(0, cut).c_str());
      }
    }
    if (end == pos_ || *p == '#') {
      // Comment and empty lines go with the sequence before.
    } else {
      // A different chain name than the first line's, or a position below the previous one, starts
      // a new sequence. Returning without moving pos_ leaves that line for the next call:
      // positions 1, 2, 3, 1 split before the second 1.
      if (residues > 0 && (key_name_ != first_name_ || pos < last_pos)) return;
      if (residues == 0) first_name_ = key_name_;
      last_pos = pos;
      ++residues;
    }
    pos_ = next;
    in_.count_lines(1);
  }
}

void SequenceReader::next_fasta(long long& residues) {
  std::size_t end = 0, next = 0;
  bool first = true;
  while (line(&end, &next)) {
    const char* p = buf_.get() + pos_;
    // A header ends the current record and is left at pos_ to start the next one; before any
    // header, a non-header line is fatal.
    if (end > pos_ && *p == '>') {
      if (!first) return;
    } else {
      if (first)
        fatal_err("Error. Text before the first FASTA header in %s line %ld\n", in_.name().c_str(), in_.line_no() + 1);
      residues += letters_of(p, buf_.get() + end);
    }
    first = false;
    pos_ = next;
    in_.count_lines(1);
  }
}
