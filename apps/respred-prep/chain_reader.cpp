/*
 * Reads the predictor's output and groups consecutive lines into chains, checking each line
 * against the columns and classes fixed by the first prediction. ChainReader::next pulls lines
 * from a PredictionReader until one starts a new chain, and keeps that line in p_ for the
 * following call. Each line goes through take, which appends it to the Chain and updates the
 * file-wide counts, confusion matrix and reliability bins.
 */
#include "chain_reader.h"

#include <algorithm>
#include <cmath>

#include "fatal.h"

// E.g. 0.5 gives round(31.5)=32; NaN, zero and negatives give 0, and 1 or more gives 63.
int level(double v) {
  if (!(v > 0.0)) return 0;
  const double l = std::round(v * (kLevels - 1));
  return l >= kLevels - 1 ? kLevels - 1 : static_cast<int>(l);
}

// The first chain of a name shows the bare name; later ones show e.g. "A [2]".
std::string Chain::title() const { return ordinal > 1 ? name + " [" + std::to_string(ordinal) + "]" : name; }

void check_classes(const std::string& classes, const char* subcommand, const char* where) {
  if (classes.empty()) fatal_err("Error. respred-prep %s: %s gives no classes\n", subcommand, where);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    // '!' to '~' is printable ASCII without the blank.
    if (classes[i] < '!' || classes[i] > '~') {
      fatal_err(
          "Error. respred-prep %s: the classes in %s must be printable "
          "ASCII characters\n",
          subcommand, where);
    }
    // find returns the first occurrence, so a repeated class is found at an index other than i.
    if (classes.find(classes[i]) != i) {
      fatal_err("Error. respred-prep %s: the class %c appears twice in %s (%s)\n", subcommand, classes[i], where,
                classes.c_str());
    }
  }
}

ChainReader::ChainReader(const std::string& file, const std::string& classes, const char* subcommand)
    : file_(file), given_(classes), subcommand_(subcommand), reader_(file) {}

// The first prediction sets the classes and the columns every line must have.
void ChainReader::first_line() {
  const TextInput& in = reader_.input();
  if (given_.empty()) {
    if (reader_.alphabet().empty()) {
      in.fail(
          "no '# Output alphabet' line before the first prediction "
          "(--classes names the classes)");
    }
    classes_ = reader_.alphabet();
    check_classes(classes_, subcommand_, "the '# Output alphabet' line");
  } else {
    classes_ = given_;
  }
  // These settings stay fixed for the rest of the file; take compares every later line with them.
  outputs_ = static_cast<int>(p_.means.size());
  has_sdevs_ = !p_.sdevs.empty();
  model_line_ = in.line_no();
  const std::size_t k = classes_.size();
  predicted_counts_.assign(k, 0);
  label_counts_.assign(k, 0);
  // Replaces the one-class placeholder now that k is known.
  confusion_ = Confusion(static_cast<int>(k));
  started_ = true;
}

// Checks the line in p_ and adds it to the chain.
void ChainReader::take(Chain& c) {
  const TextInput& in = reader_.input();
  // Deferred until a prediction arrives because the alphabet line comes before it.
  if (!started_) first_line();
  // With classes given, the alphabet lines are not consulted at all.
  if (given_.empty() && reader_.alphabet() != classes_) {
    in.fail("the output alphabet changes from %s to %s", classes_.c_str(), reader_.alphabet().c_str());
  }
  if (p_.predicted == 0) in.fail("no class letter at the end of the line (respred -pc writes it)");
  if (p_.means.size() != static_cast<std::size_t>(outputs_)) {
    in.fail("%zu means where line %ld has %d", p_.means.size(), model_line_, outputs_);
  }
  // Equality here means this line's deviations are present where the first line's were absent, or
  // the reverse.
  if (p_.sdevs.empty() == has_sdevs_) {
    in.fail(has_sdevs_ ? "no Sdev= columns where line %ld has them" : "Sdev= columns where line %ld has none",
            model_line_);
  }
  const std::size_t pc = classes_.find(p_.predicted);
  if (pc == std::string::npos) {
    in.fail("the predicted class %c is not one of the classes %s", p_.predicted, classes_.c_str());
  }
  c.letters += p_.letter;
  c.predicted += p_.predicted;
  c.labels += p_.label;
  // Each mean is stored as its level 0..63 in one byte.
  for (double m : p_.means) c.means.push_back(static_cast<unsigned char>(level(m)));
  for (double s : p_.sdevs) c.sdevs.push_back(static_cast<unsigned char>(level(s)));
  ++residues_;
  ++predicted_counts_[pc];
  const std::size_t tc = classes_.find(p_.label);
  // A label outside the classes still goes into the chain, but not into any accuracy figure.
  if (tc == std::string::npos) {
    ++left_out_;
    return;
  }
  ++label_counts_[tc];
  confusion_.add(static_cast<int>(tc), static_cast<int>(pc));
  // The line's largest mean is binned together with whether the prediction was right.
  reliability_.add(*std::max_element(p_.means.begin(), p_.means.end()), tc == pc);
  ++c.labelled;
  if (tc == pc) ++c.correct;
}

bool ChainReader::next(Chain& c) {
  // A pending line was read by the previous call and already begins this chain, so nothing is read
  // first.
  if (!pending_ && !reader_.next(p_)) {
    if (chains_ == 0) fatal_err("Error. %s: no prediction lines\n", file_.c_str());
    return false;
  }
  pending_ = false;
  c.name = p_.name;
  // Counts the chains of each name, so a repeated name gets ordinal 2, 3 and so on.
  c.ordinal = ++seen_[p_.name];
  c.first_line = reader_.input().line_no();
  c.letters.clear();
  c.predicted.clear();
  c.labels.clear();
  c.means.clear();
  c.sdevs.clear();
  c.labelled = 0;
  c.correct = 0;
  take(c);
  while (reader_.next(p_)) {
    // The line starting the next chain stays in p_ for the next call.
    if (p_.new_chain) {
      pending_ = true;
      break;
    }
    take(c);
  }
  ++chains_;
  return true;
}
