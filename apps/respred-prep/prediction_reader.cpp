#include "prediction_reader.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "strutils.h"

namespace {

constexpr std::string_view kAlphabetLine = "# Output alphabet ";

// strtod over the whole word; false when the word is not one number.
bool to_number(const std::string& word, double& v) {
  if (word.empty()) return false;
  char* end = nullptr;
  v = std::strtod(word.c_str(), &end);
  return end == word.c_str() + word.size();
}

bool to_position(const std::string& word, long& v) {
  if (word.empty() || word[0] == '-' || word[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtol(word.c_str(), &end, 10);
  return errno == 0 && end == word.c_str() + word.size() && v > 0;
}

}  // namespace

bool PredictionReader::next(Prediction& p) {
  for (;;) {
    if (!in_.next(line_)) {
      in_.close();
      return false;
    }
    if (!started_ && !line_.empty() && line_[0] == '#' && header_.size() < kHeaderLines) header_.push_back(line_);
    if (line_.starts_with(kAlphabetLine)) {
      std::vector<std::string> words;
      gsplit(std::string_view(line_).substr(kAlphabetLine.size()), words);
      alphabet_ = words.empty() ? std::string() : words[0];
      continue;
    }
    if (line_.empty() || line_[0] == '#') continue;
    if (line_.find_first_not_of(" \t") == std::string::npos) continue;
    break;
  }
  // The label and the letter are single characters in fixed columns (either
  // may be any character); the rest are words.
  const auto bad = [this] { in_.fail("not a prediction line (label, letter, chain, position, means)"); };
  if (line_.size() < 5 || line_[1] != ' ' || line_[3] != ' ') bad();
  p.label = line_[0];
  p.letter = line_[2];
  gsplit(std::string_view(line_).substr(4), words_);
  if (words_.size() < 3) bad();
  p.name = words_[0];
  if (!to_position(words_[1], p.pos)) bad();
  p.means.clear();
  p.sdevs.clear();
  p.predicted = 0;
  // A last word of one character is the class letter (a digit too: the
  // predictor writes every mean with decimals).
  std::size_t n = words_.size();
  if (n > 3 && words_[n - 1].size() == 1) {
    p.predicted = words_[n - 1][0];
    --n;
  }
  std::size_t i = 2;
  for (; i < n; ++i) {
    double v = 0.0;
    if (!to_number(words_[i], v)) break;
    p.means.push_back(v);
    if (i + 1 < n && words_[i + 1] == "Sdev=") {
      if (i + 2 >= n || !to_number(words_[i + 2], v)) bad();
      p.sdevs.push_back(v);
      i += 2;
    }
  }
  if (i < n || p.means.empty() || (!p.sdevs.empty() && p.sdevs.size() != p.means.size())) bad();
  p.new_chain = !started_ || p.name != last_name_ || p.pos <= last_pos_;
  started_ = true;
  last_name_ = p.name;
  last_pos_ = p.pos;
  return true;
}

int winning_output(const std::vector<double>& means) {
  int best = 0;
  for (std::size_t i = 1; i < means.size(); ++i) {
    if (means[i] > means[static_cast<std::size_t>(best)]) best = static_cast<int>(i);
  }
  return best;
}
