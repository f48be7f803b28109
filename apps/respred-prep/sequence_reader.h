// Whole sequences, as the text of their lines, from a residue file or a
// FASTA file (plain, gzip, compress, or "-" for standard input). Sequence
// boundaries in a residue file are the predictor's: a line starts a new
// sequence when its chain name differs from the sequence's first line's or
// its position is below the previous line's; comment and empty lines go with
// the sequence they follow. Memory holds one sequence at a time.
#pragma once

#include <string>

#include "streams.h"

class SequenceReader {
 public:
  explicit SequenceReader(const std::string& path);
  ~SequenceReader();
  SequenceReader(const SequenceReader&) = delete;
  SequenceReader& operator=(const SequenceReader&) = delete;

  bool is_fasta() const { return fasta_; }
  // The next sequence's lines into `text` (replaced) and its residue count
  // into `residues`; false at the end of the input. Ends the run with an
  // "Error." line naming the file and line for text that is neither.
  bool next(std::string& text, long long& residues);
  // Closes the input, checking that a decompressor ended well.
  void close();

 private:
  bool read(std::string& line);
  bool next_residues(std::string& text, long long& residues);
  bool next_fasta(std::string& text, long long& residues);

  std::string name_;
  InputStream stream_;
  int is_pipe_ = 0;
  bool open_ = false;
  bool fasta_ = false;
  long long line_no_ = 0;
  std::string pending_;  // the first line of the next sequence
  bool have_pending_ = false;
};
