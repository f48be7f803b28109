// Training: the data laid out as matrices, the networks, and the training of
// one network by mini-batch gradient descent with momentum, kept at the epoch
// of the best validation accuracy.
#pragma once

#include <Eigen/Dense>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data.h"
#include "options.h"

namespace train {

using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Vector = Eigen::VectorXf;

// Random numbers: a fixed generator and fixed derivations, the same on every
// platform and library.

struct Rng {
  std::uint64_t s;
  explicit Rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(uniform() * static_cast<double>(n)); }
  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(i)]);
  }
};

// A data set laid out for training: input rows, class indices, weights.
struct Set {
  Matrix x;
  std::vector<int> y;
  std::vector<float> w;
};

// The residues of the training (valid false) or validation chains that carry
// a class label; every weight 1.
Set make_set(const std::vector<Chain>& chains, bool valid, const Options& o, int inputs);

struct Net {
  std::vector<Matrix> w;  // per layer: rows = units, columns = previous units then the bias
};

// Outputs of `net` on the rows of x; with `layers`, each layer's input too.
Matrix forward(const Net& net, const Matrix& x, std::vector<Matrix>* layers = nullptr);

// The share of rows whose largest output is the class in y.
double accuracy(const Matrix& out, const std::vector<int>& y);

// Hidden layer sizes as --hidden writes them: "60" or "60:30".
std::string layers_text(const std::vector<int>& hidden);

// One trained network and what its training and reading back found.
struct Result {
  Net net;
  std::vector<int> hidden;  // units per hidden layer
  std::uint64_t seed = 0;
  int best_epoch = 0;
  int epochs = 0;
  double valid_acc = -1.0;
  double seconds = 0.0;
  double readback_acc = 0.0;
  std::string file;
};

// The per-epoch lines. On a terminal (and unless RESPRED_PROGRESS is "0")
// one line drawn again in place for every epoch of every network and cleared
// before any other message; elsewhere (a file, a pipe, a CI log) plain lines.
// Safe to call from every training thread.
class EpochDisplay {
 public:
  static EpochDisplay& get();
  void show(const std::string& line);
  void clear();

 private:
  EpochDisplay();
  bool terminal_ = false;
  bool drawn_ = false;
};

// Thrown by train_one when a signal asks the run to stop (stop_signal(),
// outfile.h): the network (from 1) and the epoch it was in.
struct Interrupted {
  int network;
  int epoch;
};

// Trains network `index` (from 0) of the ensemble: its hidden units and seed
// come from the options and the index. Checks for a stop after every batch.
Result train_one(const Options& o, const Set& tr, const Set& va, int index);

}  // namespace train
