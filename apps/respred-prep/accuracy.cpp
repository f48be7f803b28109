#include "accuracy.h"

#include <cmath>
#include <cstdio>
#include <limits>

std::int64_t Confusion::total() const {
  std::int64_t n = 0;
  for (std::int64_t c : counts_) n += c;
  return n;
}

std::int64_t Confusion::correct() const {
  std::int64_t n = 0;
  for (int c = 0; c < k_; ++c) n += count(c, c);
  return n;
}

namespace {

double ratio(std::int64_t num, std::int64_t den) {
  return den == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(num) / static_cast<double>(den);
}

}  // namespace

double Confusion::accuracy() const { return ratio(correct(), total()); }

double Confusion::precision(int c) const {
  std::int64_t predicted = 0;
  for (int t = 0; t < k_; ++t) predicted += count(t, c);
  return ratio(count(c, c), predicted);
}

double Confusion::recall(int c) const {
  std::int64_t truly = 0;
  for (int p = 0; p < k_; ++p) truly += count(c, p);
  return ratio(count(c, c), truly);
}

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
  if (!(winning_mean > 0.0)) return 0;
  const double b = std::floor(winning_mean * kBins);
  return b >= kBins - 1 ? kBins - 1 : static_cast<int>(b);
}

double Reliability::accuracy(int b) const { return ratio(correct(b), count(b)); }
