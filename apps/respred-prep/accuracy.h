// Accuracy figures of a k-class prediction: the confusion matrix and what
// follows from it. Pure; no input or output.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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
  std::size_t index(int t, int p) const {
    return static_cast<std::size_t>(t) * static_cast<std::size_t>(k_) + static_cast<std::size_t>(p);
  }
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

// The segment overlap score SOV'99 (Zemla, Venclovas, Fidelis and Rost,
// Proteins 34:220-223, 1999) of k classes, as a share from 0 to 1. Per class
// c it keeps the sum of the pairs' terms
//   (minov(s1,s2) + delta(s1,s2)) / maxov(s1,s2) * len(s1)
// over every observed segment s1 and predicted segment s2 of class c that
// overlap, and N, the lengths of those s1 (once per pair) and of the observed
// segments of c that no predicted segment of c overlaps (once each). delta is
// min(maxov - minov, minov, len(s1) / 2, len(s2) / 2), the halves rounded down.
class SegmentOverlap {
 public:
  explicit SegmentOverlap(int k) : sum_(static_cast<std::size_t>(k), 0.0), count_(static_cast<std::size_t>(k), 0) {}

  // Adds one chain: the observed and the predicted class (0..k-1) of each of
  // its residues, in order, the residues whose label is no class left out
  // already (so that their neighbours join). A predicted value outside
  // 0..k-1 is a class of its own, which no observed segment has. The spans
  // are of equal length.
  void add_chain(std::span<const int> observed, std::span<const int> predicted);
  // Adds the sums and counts of `o` (of as many classes).
  void add(const SegmentOverlap& o);

  int classes() const { return static_cast<int>(count_.size()); }
  double sum(int c) const { return sum_[static_cast<std::size_t>(c)]; }
  std::int64_t count(int c) const { return count_[static_cast<std::size_t>(c)]; }
  std::int64_t count() const;
  // SOV over every class, and over class c alone; NaN when N is 0.
  double score() const;
  double score(int c) const;

 private:
  std::vector<double> sum_;
  std::vector<std::int64_t> count_;
};

// SOV of one chain given as text: its labels and predicted classes, one
// letter per residue, against `classes` (k letters). Residues whose label is
// not one of the classes are left out before the segments are formed.
SegmentOverlap chain_overlap(std::string_view labels, std::string_view predicted, std::string_view classes);

// SOV over many chains, in two forms: pooled (the sums and the counts of
// every chain added up) and the mean over chains of each chain's score. A
// chain with nothing to count in a figure (its N is 0: no residue labelled
// with a class, or for a class no observed segment of it) is left out of
// that figure's mean.
class OverlapSummary {
 public:
  explicit OverlapSummary(int k)
      : pooled_(k), mean_sum_(static_cast<std::size_t>(k) + 1, 0.0), chains_(static_cast<std::size_t>(k) + 1, 0) {}

  void add_chain(const SegmentOverlap& chain);
  const SegmentOverlap& pooled() const { return pooled_; }
  // The mean over chains of the chains' SOV, and of their SOV of class c;
  // NaN when no chain counts.
  double mean() const { return mean_at(0); }
  double mean(int c) const { return mean_at(static_cast<std::size_t>(c) + 1); }

 private:
  double mean_at(std::size_t i) const;
  SegmentOverlap pooled_;
  std::vector<double> mean_sum_;  // the overall score first, then each class's
  std::vector<std::int64_t> chains_;
};
