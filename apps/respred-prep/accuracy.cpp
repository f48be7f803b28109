/*
 * Computes the accuracy figures declared in the header: confusion-matrix shares and per-class MCC,
 * a ten-bin confidence table, and the SOV'99 segment overlap. Every ratio goes through one helper
 * that turns a zero denominator into NaN, which figure prints as "-". SegmentOverlap::add_chain
 * cuts each track into runs of one class, then walks the observed and predicted runs side by side.
 * chain_overlap feeds it from letter strings. OverlapSummary both pools the resulting sums and
 * counts and averages each chain's own scores.
 */
#include "accuracy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

// Sums every cell, so it counts each residue added, whatever its classes.
std::int64_t Confusion::total() const {
  std::int64_t n = 0;
  for (std::int64_t c : counts_) n += c;
  return n;
}

// The diagonal of the row-major table: the cells where truth equals prediction.
std::int64_t Confusion::correct() const {
  std::int64_t n = 0;
  for (int c = 0; c < k_; ++c) n += count(c, c);
  return n;
}

namespace {

// NaN instead of a division by zero, so an empty class or bin prints as "-" rather than 0 or
// infinity.
double ratio(std::int64_t num, std::int64_t den) {
  return den == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(num) / static_cast<double>(den);
}

}  // namespace

double Confusion::accuracy() const { return ratio(correct(), total()); }

// Column c of the table: every residue predicted as c, whatever its true class.
double Confusion::precision(int c) const {
  std::int64_t predicted = 0;
  for (int t = 0; t < k_; ++t) predicted += count(t, c);
  return ratio(count(c, c), predicted);
}

// Row c of the table: every residue truly c.
double Confusion::recall(int c) const {
  std::int64_t truly = 0;
  for (int p = 0; p < k_; ++p) truly += count(c, p);
  return ratio(count(c, c), truly);
}

// Collapses the k-class table to two classes, c against the rest. Example with k=2: (c,c)=5,
// (c,other)=1, (other,c)=2, (other,other)=2 give tp=5, fn=1, fp=2, tn=2 and den=7*6*4*3=504, so
// MCC=(10-2)/sqrt(504)≈0.356.
double Confusion::mcc(int c) const {
  std::int64_t predicted = 0, truly = 0;
  for (int i = 0; i < k_; ++i) {
    predicted += count(i, c);
    truly += count(c, i);
  }
  const double tp = static_cast<double>(count(c, c));
  const double fp = static_cast<double>(predicted) - tp;
  const double fn = static_cast<double>(truly) - tp;
  const double tn = static_cast<double>(total()) - tp - fp - fn;
  const double den = (tp + fp) * (tp + fn) * (tn + fp) * (tn + fn);
  // Any empty margin makes the product 0; returning 0 here avoids 0/0.
  if (den == 0.0) return 0.0;
  return (tp * tn - fp * fn) / std::sqrt(den);
}

std::string figure(double v) {
  if (std::isnan(v)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", v);
  return text;
}

int Reliability::bin(double winning_mean) {
  // The negated test also catches NaN, which fails every comparison, and sends it to bin 0 with
  // zero and negative means.
  if (!(winning_mean > 0.0)) return 0;
  // E.g. 0.95 gives floor(9.5)=9; exactly 1.0 gives 10, which the clamp folds into bin 9.
  const double b = std::floor(winning_mean * kBins);
  return b >= kBins - 1 ? kBins - 1 : static_cast<int>(b);
}

double Reliability::accuracy(int b) const { return ratio(correct(b), count(b)); }

namespace {

// A run of one class: residues begin..end-1.
struct Segment {
  std::int64_t begin;
  std::int64_t end;
  int cls;
};

// Splits a track into maximal runs of equal values, in order and covering every residue; an empty
// track gives no segments. E.g. 0 0 1 1 1 0 gives [0,2) of 0, [2,5) of 1 and [5,6) of 0.
std::vector<Segment> segments(std::span<const int> track) {
  std::vector<Segment> out;
  const auto n = static_cast<std::int64_t>(track.size());
  for (std::int64_t i = 0; i < n;) {
    std::int64_t j = i + 1;
    while (j < n && track[static_cast<std::size_t>(j)] == track[static_cast<std::size_t>(i)]) ++j;
    out.push_back({i, j, track[static_cast<std::size_t>(i)]});
    i = j;
  }
  return out;
}

}  // namespace

void SegmentOverlap::add_chain(std::span<const int> observed, std::span<const int> predicted) {
  if (observed.size() != predicted.size()) throw std::invalid_argument("SegmentOverlap: tracks of unequal length");
  const std::vector<Segment> obs = segments(observed);
  const std::vector<Segment> pred = segments(predicted);
  std::size_t first = 0;  // the first predicted segment that ends after s1 begins
  for (const Segment& s1 : obs) {
    while (first < pred.size() && pred[first].end <= s1.begin) ++first;
    // Observed classes index the per-class arrays; a predicted -1 never equals one, so it only
    // ever counts as a miss.
    const auto c = static_cast<std::size_t>(s1.cls);
    const std::int64_t len1 = s1.end - s1.begin;
    bool overlapped = false;
    // The scan stops at the first predicted segment that starts at or after s1's end, so it visits
    // exactly the overlapping ones.
    for (std::size_t j = first; j < pred.size() && pred[j].begin < s1.end; ++j) {
      const Segment& s2 = pred[j];
      if (s2.cls != s1.cls) continue;
      overlapped = true;
      // For s1=[0,10) and s2=[2,8): minov=6, maxov=10, delta=min(4,6,5,3)=3, so the pair adds
      // (6+3)*10/10=9 to the sum and 10 to N. maxov is positive because the segments overlap.
      const std::int64_t minov = std::min(s1.end, s2.end) - std::max(s1.begin, s2.begin);
      const std::int64_t maxov = std::max(s1.end, s2.end) - std::min(s1.begin, s2.begin);
      const std::int64_t delta = std::min({maxov - minov, minov, len1 / 2, (s2.end - s2.begin) / 2});
      sum_[c] += static_cast<double>((minov + delta) * len1) / static_cast<double>(maxov);
      count_[c] += len1;
    }
    // An observed segment with no same-class partner still adds its length to N, which lowers the
    // score.
    if (!overlapped) count_[c] += len1;
  }
}

void SegmentOverlap::add(const SegmentOverlap& o) {
  for (std::size_t c = 0; c < count_.size(); ++c) {
    sum_[c] += o.sum_[c];
    count_[c] += o.count_[c];
  }
}

std::int64_t SegmentOverlap::count() const {
  std::int64_t n = 0;
  for (std::int64_t c : count_) n += c;
  return n;
}

double SegmentOverlap::score() const {
  double s = 0.0;
  for (double v : sum_) s += v;
  const std::int64_t n = count();
  return n == 0 ? std::numeric_limits<double>::quiet_NaN() : s / static_cast<double>(n);
}

double SegmentOverlap::score(int c) const {
  return count(c) == 0 ? std::numeric_limits<double>::quiet_NaN() : sum(c) / static_cast<double>(count(c));
}

// Residues whose label is no class are dropped here, so the runs on either side of them join; a
// predicted letter outside the classes becomes -1.
SegmentOverlap chain_overlap(std::string_view labels, std::string_view predicted, std::string_view classes) {
  if (labels.size() != predicted.size()) throw std::invalid_argument("chain_overlap: tracks of unequal length");
  std::vector<int> obs;
  std::vector<int> pred;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::size_t t = classes.find(labels[i]);
    if (t == std::string_view::npos) continue;
    obs.push_back(static_cast<int>(t));
    const std::size_t p = classes.find(predicted[i]);
    pred.push_back(p == std::string_view::npos ? -1 : static_cast<int>(p));
  }
  SegmentOverlap s(static_cast<int>(classes.size()));
  s.add_chain(obs, pred);
  return s;
}

void OverlapSummary::add_chain(const SegmentOverlap& chain) {
  pooled_.add(chain);
  // Slot 0 of the mean arrays holds the overall score and slot i+1 that of class i. A NaN figure
  // (N of 0) is skipped, so the chain does not count toward that slot.
  for (int i = 0; i <= chain.classes(); ++i) {
    const double v = i == 0 ? chain.score() : chain.score(i - 1);
    if (std::isnan(v)) continue;
    mean_sum_[static_cast<std::size_t>(i)] += v;
    ++chains_[static_cast<std::size_t>(i)];
  }
}

double OverlapSummary::mean_at(std::size_t i) const {
  return chains_[i] == 0 ? std::numeric_limits<double>::quiet_NaN() : mean_sum_[i] / static_cast<double>(chains_[i]);
}
