// Accuracy figures of a k-class prediction: the confusion matrix and what
// follows from it. Pure; no input or output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Confusion {
 public:
  explicit Confusion(int k) : k_(k), counts_(static_cast<std::size_t>(k) * static_cast<std::size_t>(k), 0) {}

  // One residue of true class `truth` predicted as `predicted` (0..k-1).
  void add(int truth, int predicted) { ++counts_[index(truth, predicted)]; }

  int classes() const { return k_; }
  std::int64_t count(int truth, int predicted) const { return counts_[index(truth, predicted)]; }
  std::int64_t total() const;
  std::int64_t correct() const;

  // The share of residues predicted right (Q3 for three classes); NaN when
  // there are none.
  double accuracy() const;
  // Of the residues predicted as c, the share truly c; NaN when none is.
  double precision(int c) const;
  // Of the residues truly c, the share predicted as c; NaN when none is.
  double recall(int c) const;
  // Matthews correlation of c against the rest; 0 when a margin is empty
  // (the usual convention: no evidence either way).
  double mcc(int c) const;

 private:
  std::size_t index(int t, int p) const { return static_cast<std::size_t>(t) * static_cast<std::size_t>(k_) + static_cast<std::size_t>(p); }
  int k_;
  std::vector<std::int64_t> counts_;
};

// A figure with four decimals, or "-" for NaN.
std::string figure(double v);

// How far the ensemble's confidence can be trusted: the labelled residues in
// ten bins of their winning (largest) mean, [0, 0.1) ... [0.9, 1] (a mean
// below 0 counts in the first bin, one from 1 up in the last), and the share
// predicted right in each.
class Reliability {
 public:
  static constexpr int kBins = 10;

  static int bin(double winning_mean);
  void add(double winning_mean, bool correct) {
    const auto b = static_cast<std::size_t>(bin(winning_mean));
    ++count_[b];
    if (correct) ++correct_[b];
  }
  std::int64_t count(int b) const { return count_[static_cast<std::size_t>(b)]; }
  std::int64_t correct(int b) const { return correct_[static_cast<std::size_t>(b)]; }
  // The share right in bin b; NaN when the bin is empty.
  double accuracy(int b) const;

 private:
  std::vector<std::int64_t> count_ = std::vector<std::int64_t>(kBins, 0);
  std::vector<std::int64_t> correct_ = std::vector<std::int64_t>(kBins, 0);
};
