// Whole sequences, as the bytes of their lines, from a residue file or a
// FASTA file (plain, gzip, compress, or "-" for standard input). Sequence
// boundaries in a residue file are the predictor's: a line starts a new
// sequence when its chain name differs from the sequence's first line's or
// its position is below the previous line's; comment and empty lines go with
// the sequence they follow. Blank lines before the first sequence belong to
// none.
//
// The input is read in large blocks and scanned in place: a sequence is
// handed out as a view of the reader's buffer, so memory holds one block and
// the current sequence. Every residue line's chain name and position come
// from the predictor's own line key (actlist_line_key), so the boundaries
// are exactly the predictor's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "textinput.h"

class SequenceReader {
 public:
  explicit SequenceReader(const std::string& path);
  ~SequenceReader();
  SequenceReader(const SequenceReader&) = delete;
  SequenceReader& operator=(const SequenceReader&) = delete;

  bool is_fasta() const { return fasta_; }
  // The next sequence's bytes, exactly as in the input (a view valid until
  // the next call), and its residue count; false at the end of the input.
  // Ends the run with an "Error." line naming the file and line for text
  // that is neither.
  bool next(std::string_view& text, long long& residues);
  // The position in the input of the bytes next() returned last.
  long long offset() const { return dropped_ + static_cast<long long>(begin_); }
  // Closes the input, checking that a decompressor ended well.
  void close();

 private:
  // The line at pos_: [pos_, *end) is its text as a C-string reader sees it
  // (up to the line end or a NUL byte), *next the start of the line after
  // it. false when no line is left.
  bool line(std::size_t* end, std::size_t* next);
  // Moves the current sequence to the front of the buffer and reads more;
  // false at the end of the input.
  bool fill();
  // Puts the line at [pos_, end) in text_ as the line reader would give it
  // (with its line end when it has one).
  void line_text(std::size_t end, std::size_t next);
  void next_residues(long long& residues);
  void next_fasta(long long& residues);

  TextInput in_;  // its line count: the lines before pos_
  bool fasta_ = false;
  bool eof_ = false;
  bool nul_seen_ = false;  // a NUL byte was read: lines end at it
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;   // start of the current sequence in buf_
  std::size_t pos_ = 0;     // start of the next line to scan
  std::size_t filled_ = 0;  // bytes in buf_
  long long dropped_ = 0;   // bytes of the input before buf_[0]
  std::string text_;        // the line being looked at, as the line reader gives it
  std::string key_name_;    // and its chain name
  std::string first_name_;
};
