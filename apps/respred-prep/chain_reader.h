// The predictor's output read chain by chain for the pictures and the
// report: each chain in compact form (its letters, predicted classes,
// labels and each mean as one of 64 levels), and the accuracy figures of the
// whole file gathered on the way.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "accuracy.h"
#include "prediction_reader.h"

// The levels of a mean or a deviation: round(63 v), held to 0..63.
constexpr int kLevels = 64;
int level(double v);

struct Chain {
  std::string name;     // as in the file
  int ordinal = 1;      // 2 for the second chain of this name in the file, ...
  long first_line = 0;  // the file's line of its first residue
  std::string letters;  // one byte per residue
  std::string predicted;
  std::string labels;
  std::vector<unsigned char> means;  // levels, residue after residue, outputs() per residue
  std::vector<unsigned char> sdevs;  // the same for the deviations, or empty
  std::int64_t labelled = 0;         // residues whose label is a class
  std::int64_t correct = 0;          // of them, those predicted right

  std::size_t size() const { return letters.size(); }
  // The name shown: the name, and "[N]" for the Nth chain of that name.
  std::string title() const;
};

class ChainReader {
 public:
  // `classes` names the classes in output order; "" takes them from the
  // "# Output alphabet" line. `subcommand` names the messages' source.
  ChainReader(const std::string& file, const std::string& classes, const char* subcommand);

  // The next whole chain; false at the end. Ends the process with an
  // "Error." line on input that is not the predictor's output with class
  // letters (respred -pc), with means whose number changes, or with
  // deviations on some lines only.
  bool next(Chain& c);

  const std::string& file() const { return file_; }
  const std::string& classes() const { return classes_; }
  int outputs() const { return outputs_; }
  bool has_sdevs() const { return has_sdevs_; }
  const std::vector<std::string>& header() const { return reader_.header(); }

  // Figures over every residue read so far.
  std::int64_t residues() const { return residues_; }
  std::int64_t chains() const { return chains_; }
  // Residues predicted as each class, and labelled with each class.
  const std::vector<std::int64_t>& predicted_counts() const { return predicted_counts_; }
  const std::vector<std::int64_t>& label_counts() const { return label_counts_; }
  std::int64_t left_out() const { return left_out_; }  // labels that are no class
  const Confusion& confusion() const { return confusion_; }
  const Reliability& reliability() const { return reliability_; }

 private:
  void first_line();
  void take(Chain& c);

  std::string file_;
  std::string given_;
  const char* subcommand_;
  PredictionReader reader_;
  Prediction p_;
  bool pending_ = false;  // p_ holds the first line of the next chain
  bool started_ = false;
  long model_line_ = 0;  // the first prediction's line, which sets the columns
  std::string classes_;
  int outputs_ = 0;
  bool has_sdevs_ = false;
  std::map<std::string, int> seen_;
  std::int64_t residues_ = 0;
  std::int64_t chains_ = 0;
  std::vector<std::int64_t> predicted_counts_;
  std::vector<std::int64_t> label_counts_;
  std::int64_t left_out_ = 0;
  Confusion confusion_{1};
  Reliability reliability_;
};

// Ends the process unless `classes` can serve: one or more characters, each
// once.
void check_classes(const std::string& classes, const char* subcommand, const char* where);
