/*
 * Trains one feed-forward network of logistic units by mini-batch gradient descent with momentum
 * and weight decay, keeping the weights of the epoch with the best validation accuracy. make_set
 * turns the labelled residues of either the training or the validation chains into a Set.
 * train_one builds the network from --hidden and the seed; each epoch it shuffles the rows, runs
 * train_batch over them, lowers the learning rate and scores the validation Set with forward() and
 * accuracy(). EpochDisplay passes progress lines from networks on several threads through one
 * mutex.
 */
#include "training.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "fatal.h"
#include "outfile.h"

namespace train {

namespace {

// Computes 1 / (1 + e^-s) elementwise: the activation of every layer, the output layer included.
Matrix logistic(const Matrix& s) { return (1.0f + (-s.array()).exp()).inverse().matrix(); }

std::mutex g_err_mutex;

}  // namespace

// {60, 30} becomes "60:30", the form --hidden takes.
std::string layers_text(const std::vector<int>& hidden) {
  std::string s;
  for (std::size_t i = 0; i < hidden.size(); ++i) {
    if (i > 0) s.push_back(':');
    s.append(std::to_string(hidden[i]));
  }
  return s;
}

Set make_set(const std::vector<Chain>& chains, bool valid, const Options& o, int inputs) {
  // A first pass counts the rows so the matrix is sized once. Only labels found in --classes
  // become rows, each with its class index as the target.
  std::size_t n = 0;
  for (const Chain& c : chains) {
    if (c.valid != valid) continue;
    for (char l : c.labels) n += o.classes.find(l) != std::string::npos ? 1 : 0;
  }
  Set s;
  s.x.resize(static_cast<Eigen::Index>(n), inputs);
  std::size_t r = 0;
  for (const Chain& c : chains) {
    if (c.valid != valid) continue;
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      const std::size_t k = o.classes.find(c.labels[i]);
      if (k == std::string::npos) continue;
      std::copy_n(c.x.data() + i * static_cast<std::size_t>(inputs), inputs,
                  s.x.data() + r * static_cast<std::size_t>(inputs));
      s.y.push_back(static_cast<int>(k));
      ++r;
    }
  }
  // Every row starts with weight 1.
  s.w.assign(n, 1.0f);
  return s;
}

// Each matrix holds one row per unit and one column per unit below, plus a last bias column. When
// layers is given it receives the input of each layer in order, layers[0] being x itself;
// train_batch needs these inputs for the gradients.
Matrix forward(const Net& net, const Matrix& x, std::vector<Matrix>* layers) {
  Matrix a = x;
  for (const Matrix& w : net.w) {
    const Eigen::Index n = w.cols() - 1;
    Matrix s = a * w.leftCols(n).transpose();
    s.rowwise() += w.col(n).transpose();
    if (layers != nullptr) layers->push_back(a);
    a = logistic(s);
  }
  return a;
}

// The predicted class is the column of the largest output. The result is the share of rows
// predicted right, and an empty label list gives 0.
double accuracy(const Matrix& out, const std::vector<int>& y) {
  if (y.empty()) return 0.0;
  std::size_t right = 0;
  for (Eigen::Index r = 0; r < out.rows(); ++r) {
    Eigen::Index best = 0;
    out.row(r).maxCoeff(&best);
    right += best == y[static_cast<std::size_t>(r)] ? 1 : 0;
  }
  return static_cast<double>(right) / static_cast<double>(y.size());
}

EpochDisplay& EpochDisplay::get() {
  // Built once, on first use, and shared by every thread.
  static EpochDisplay display;
  return display;
}

void EpochDisplay::show(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_err_mutex);
  if (terminal_) {
    // On a terminal each line overwrites the last: \r returns to the line start and \033[K erases
    // what a longer earlier line left behind. drawn_ tells clear() that there is a line to erase.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    drawn_ = true;
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::fflush(stderr);
}

void EpochDisplay::clear() {
  std::lock_guard<std::mutex> lock(g_err_mutex);
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

EpochDisplay::EpochDisplay() {
  const char* e = std::getenv("RESPRED_PROGRESS");
  // RESPRED_PROGRESS set to "0" makes terminal_ false, so show() then writes each line with its
  // own newline, as it does for a file.
  terminal_ = isatty(STDERR_FILENO) == 1 && !(e != nullptr && std::strcmp(e, "0") == 0);
}

namespace {

// A network of these layer sizes: weights drawn evenly from +-1/sqrt(units
// of the layer below), biases 0.
Net initial_net(const std::vector<int>& sizes, Rng& rng) {
  Net net;
  for (std::size_t l = 0; l + 1 < sizes.size(); ++l) {
    // The bias column, index sizes[l], stays 0 because the inner loop stops before it. With 400
    // inputs the scale is 0.05.
    Matrix w = Matrix::Zero(sizes[l + 1], sizes[l] + 1);
    const double scale = 1.0 / std::sqrt(static_cast<double>(sizes[l]));
    for (Eigen::Index r = 0; r < w.rows(); ++r) {
      for (Eigen::Index c = 0; c < sizes[l]; ++c) w(r, c) = static_cast<float>((2.0 * rng.uniform() - 1.0) * scale);
    }
    net.w.push_back(std::move(w));
  }
  return net;
}

// One step of gradient descent with momentum on the training rows perm[b],
// perm[b + 1] ... (a mini-batch); adds the rows' weighted cross-entropy to err.
void train_batch(const Options& o, const Set& tr, const std::vector<std::size_t>& perm, std::size_t b, double lr,
                 Net& net, std::vector<Matrix>& vel, double& err) {
  const std::size_t n = tr.y.size();
  const int nin = static_cast<int>(tr.x.cols());
  const int K = static_cast<int>(o.classes.size());
  const float decay = static_cast<float>(o.decay);
  // The last batch may be short: with 300 rows and --batch 128 the batches start at 0, 128 and
  // 256, and the last holds 44 rows.
  const std::size_t m = std::min(n - b, static_cast<std::size_t>(o.batch));
  Matrix xb(static_cast<Eigen::Index>(m), nin);
  Matrix t = Matrix::Zero(static_cast<Eigen::Index>(m), K);
  Vector sw(static_cast<Eigen::Index>(m));
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t r = perm[b + i];
    xb.row(static_cast<Eigen::Index>(i)) = tr.x.row(static_cast<Eigen::Index>(r));
    t(static_cast<Eigen::Index>(i), tr.y[r]) = 1.0f;
    // Dividing each row's weight by m makes the gradient a weighted mean over the batch, so the
    // step size does not grow with --batch.
    sw(static_cast<Eigen::Index>(i)) = tr.w[r] / static_cast<float>(m);
  }
  std::vector<Matrix> acts;
  Matrix out = forward(net, xb, &acts);
  for (Eigen::Index i = 0; i < out.rows(); ++i) {
    for (Eigen::Index k = 0; k < K; ++k) {
      // Clamping keeps log finite when a unit saturates at 0 or 1. err sums every unit's binary
      // cross-entropy, weighted by the row's weight but not divided by m.
      const double p = std::clamp(static_cast<double>(out(i, k)), 1e-7, 1.0 - 1e-7);
      err -= tr.w[perm[b + static_cast<std::size_t>(i)]] * (t(i, k) > 0.5f ? std::log(p) : std::log(1.0 - p));
    }
  }
  // Cross-entropy on logistic units: the output delta is output - target.
  Matrix delta = ((out - t).array().colwise() * sw.array()).matrix();
  // Layers run from the output down. next_delta is computed from w[l] before the update below
  // changes it. acts[l] is the input of layer l: for l > 0 it is a logistic output, whose
  // derivative is a(1 - a), and layer 0's input needs no delta.
  for (std::size_t l = net.w.size(); l-- > 0;) {
    const Matrix& a = acts[l];
    const Eigen::Index cols = net.w[l].cols() - 1;
    Matrix g(net.w[l].rows(), net.w[l].cols());
    g.leftCols(cols).noalias() = delta.transpose() * a;
    g.col(cols) = delta.colwise().sum().transpose();
    // Decay applies to the weights but not to the bias column.
    g.leftCols(cols) += decay * net.w[l].leftCols(cols);
    Matrix next_delta;
    if (l > 0) {
      next_delta = ((delta * net.w[l].leftCols(cols)).array() * a.array() * (1.0f - a.array())).matrix();
    }
    vel[l] = static_cast<float>(o.momentum) * vel[l] - static_cast<float>(lr) * g;
    net.w[l] += vel[l];
    delta = std::move(next_delta);
  }
}

}  // namespace

Result train_one(const Options& o, const Set& tr, const Set& va, int index) {
  const auto t0 = std::chrono::steady_clock::now();
  Result res;
  // Networks take --hidden's entries in turn: with "60:30,40" and three networks, indices 0 and 2
  // get 60:30 and index 1 gets 40. The seed is o.seed + index, so each network draws its own
  // reproducible sequence.
  res.hidden = o.hidden[static_cast<std::size_t>(index) % o.hidden.size()];
  res.seed = o.seed + static_cast<std::uint64_t>(index);
  Rng rng(res.seed);
  const int nin = static_cast<int>(tr.x.cols());
  const int K = static_cast<int>(o.classes.size());
  std::vector<int> sizes{nin};
  sizes.insert(sizes.end(), res.hidden.begin(), res.hidden.end());
  sizes.push_back(K);
  Net net = initial_net(sizes, rng);
  std::vector<Matrix> vel;
  for (const Matrix& w : net.w) vel.push_back(Matrix::Zero(w.rows(), w.cols()));
  Net best = net;
  const std::size_t n = tr.y.size();
  std::vector<std::size_t> perm(n);
  double lr = o.rate;
  for (int epoch = 1; epoch <= o.epochs; ++epoch) {
    for (std::size_t i = 0; i < n; ++i) perm[i] = i;
    rng.shuffle(perm);
    double err = 0.0;
    for (std::size_t b = 0; b < n; b += static_cast<std::size_t>(o.batch)) {
      // The stop signal is checked before every batch; Interrupted carries the network number
      // counted from 1 and the current epoch.
      if (stop_signal() != 0) throw Interrupted{index + 1, epoch};
      train_batch(o, tr, perm, b, lr, net, vel, err);
    }
    // The rate falls after each epoch: with 0.05 and 0.95, epoch 2 trains at 0.0475.
    lr *= o.rate_fall;
    const double acc = accuracy(forward(net, va.x), va.y);
    res.epochs = epoch;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!o.quiet) {
      EpochDisplay::get().show(cformat("net %d epoch %d: training error %.6f, validation accuracy %.4f, %.1f s",
                                       index + 1, epoch, n > 0 ? err / static_cast<double>(n) : 0.0, acc, secs));
    }
    // Only a strictly higher accuracy replaces best, so among equal epochs the earliest is kept.
    // Training ends once o.patience epochs have passed since the best one: a best epoch of 10 with
    // patience 8 stops after epoch 18.
    if (acc > res.valid_acc) {
      res.valid_acc = acc;
      res.best_epoch = epoch;
      best = net;
    } else if (epoch - res.best_epoch >= o.patience) {
      break;
    }
  }
  // The network returned is the best epoch's, not the last one trained.
  res.net = std::move(best);
  res.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return res;
}

}  // namespace train
