// A streaming reader of the predictor's output: one prediction line at a
// time, with the run header, the other "#" lines and blank lines passed over
// and the "# Output alphabet" line remembered.
#pragma once

#include <string>
#include <vector>

#include "prep_io.h"

// One prediction line: "LABEL LETTER CHAIN POSITION MEAN [Sdev= SDEV] ...
// [CLASS]".
struct Prediction {
  char label = 0;
  char letter = 0;
  std::string name;
  long pos = 0;
  std::vector<double> means;  // one per output
  std::vector<double> sdevs;  // one per output with "Sdev=" columns, else empty
  char predicted = 0;         // the class letter at the end (-pc), or 0
  bool new_chain = false;     // the first line of a chain
};

// A new chain begins where the chain name changes or the position does not
// grow (the predictor numbers each sequence from 1).
class PredictionReader {
 public:
  explicit PredictionReader(const std::string& filename) : in_(filename) {}

  // The next prediction; false at the end (the file is then closed). A line
  // that is none ends the process with "Error. FILE line N: not a prediction
  // line (label, letter, chain, position, means)".
  bool next(Prediction& p);
  // The letters of the last "# Output alphabet" line read, or "".
  const std::string& alphabet() const { return alphabet_; }
  // The "#" lines before the first prediction (the run header and the
  // option listing), at most kHeaderLines of them.
  const std::vector<std::string>& header() const { return header_; }
  static constexpr std::size_t kHeaderLines = 200;
  const TextInput& input() const { return in_; }

 private:
  TextInput in_;
  std::string line_;
  std::string alphabet_;
  std::vector<std::string> header_;
  std::string last_name_;
  long last_pos_ = 0;
  bool started_ = false;
  std::vector<std::string> words_;
};

// The index of the largest mean, the first of equal ones (the predictor's
// choice of class).
int winning_output(const std::vector<double>& means);
