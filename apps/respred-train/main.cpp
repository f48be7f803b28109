// respred-train: trains feed-forward networks (and ensembles of them) on
// labelled residue files and writes them as weight files that respred reads.
//
// Every residue is encoded by the predictor's own working-list steps and
// window encoder, so a trained network sees exactly the inputs respred gives
// it. Training runs in single precision with Eigen, one thread per network;
// the files written are checked by reading them back and evaluating them with
// the predictor's evaluation.
#include <getopt.h>
#include <unistd.h>

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actutils.h"
#include "fastnet.h"
#include "fatal.h"
#include "messages.h"
#include "nnutils.h"
#include "numfmt.h"
#include "streams.h"
#include "xyzutils.h"

namespace {

using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Vector = Eigen::VectorXf;

constexpr const char* kHelp =
    "Usage: respred-train [OPTION]... -o OUT (-a ACTFILE | -p PROFFILE | both)\n"
    "Trains feed-forward networks on labelled residue files (the label is the\n"
    "first column) and writes weight files that respred reads.\n"
    "\n"
    "Input (plain, gzip or compress data; '--' for standard input):\n"
    "  -a, --act FILE            activity file (letters; labels)\n"
    "  -p, --prof FILE           profile file (values per residue; labels)\n"
    "\n"
    "Validation set (one of these; chains are never split):\n"
    "      --validation FILE     a residue file of the same kind as the input\n"
    "                            (only with -a or -p alone)\n"
    "      --validation-names FILE  chain names, one per line; a line\n"
    "                            'CHAIN FAMILY SET ...' puts the chain in the\n"
    "                            validation set when SET is 'valid', in the\n"
    "                            training set otherwise, and names its family\n"
    "      --validation-fraction F  this share of the chains, chosen by the seed\n"
    "                            (default 0.1 when no other is given)\n"
    "\n"
    "Network (the header of the weight file):\n"
    "      --window N            window size, odd (default 15)\n"
    "      --hidden N[,N...]     hidden units; a list gives network i of an\n"
    "                            ensemble the i-th entry, cycling (default 50)\n"
    "      --classes LETTERS     output alphabet, the classes in output order\n"
    "                            (default HEC); other labels are not trained on\n"
    "      --alphabet LETTERS    input alphabet (default ACDEFGHIKLMNPQRSTVWYX\n"
    "                            with -a alone, ACDEFGHIKLMNPQRSTVWY with -p)\n"
    "      --lenpos N, --lsize N, --lcompo N  position, size and composition\n"
    "                            units when N > 0 (default 1 each)\n"
    "      --iprof N             1: letters one-hot coded from the activity\n"
    "                            file; 3: profile values (default 3 with -p,\n"
    "                            else 1)\n"
    "      --pfac F              factor applied to profile values (default 1)\n"
    "      --imin F, --imax F    low and high values of the encoding (default\n"
    "                            0 and 1; give respred the same -imin/-imax)\n"
    "  -z N                      divisor of the relative size (default 1000;\n"
    "                            give respred the same -z)\n"
    "\n"
    "Training:\n"
    "      --seed N              random seed (default 1); network i of an\n"
    "                            ensemble uses N+i-1\n"
    "      --epochs N            most epochs (default 80)\n"
    "      --rate F              learning rate (default 0.05)\n"
    "      --rate-fall F         learning rate factor after each epoch (default 0.95)\n"
    "      --momentum F          momentum (default 0.9)\n"
    "      --decay F             weight decay (default 1e-5)\n"
    "      --batch N             mini-batch size; 1 trains online (default 128)\n"
    "      --patience N          epochs without a better validation accuracy\n"
    "                            before stopping (default 8)\n"
    "      --balance             weight the classes equally\n"
    "      --family-power F      a residue counts 1/(residues of its family)^F\n"
    "                            (families from --validation-names; default 0.5)\n"
    "      --chain-weights FILE  'CHAIN WEIGHT' lines: a training chain's residues\n"
    "                            count WEIGHT times (>= 0; chains not named: 1)\n"
    "\n"
    "Output:\n"
    "  -o, --output OUT          the weight file; for an ensemble OUT_1.syn ...\n"
    "                            OUT_K.syn (a trailing .syn of OUT dropped)\n"
    "  -k, --networks K          networks in the ensemble (default 1)\n"
    "  -l, --list FILE           the list file for respred -slist, naming the\n"
    "                            weight files by absolute paths\n"
    "      --predictions FILE    the validation set predicted by the networks as\n"
    "                            read back, in respred -pc's lines\n"
    "  -j, --threads N           networks trained at once (default 2)\n"
    "      --log FILE            the reader's '#' lines (default: dropped)\n"
    "  -q, --quiet               no per-epoch lines\n"
    "  -h, --help                this help\n"
    "\n"
    "Progress goes to standard error: one line per epoch and network (on a\n"
    "terminal one line drawn in place; RESPRED_PROGRESS=0 prints none there),\n"
    "then a summary. Exit status 0 after a complete run, 1 on an error.\n";

struct Options {
  std::string act, prof, output, list, validation, validation_names, predictions, log, chain_weights;
  double validation_fraction = -1.0;
  int window = 15;
  std::vector<int> hidden{50};
  std::string classes = "HEC";
  std::string alphabet;
  int lenpos = 1, lsize = 1, lcompo = 1;
  int iprof = -1;
  float pfac = 1.0f;
  float imin = 0.0f, imax = 1.0f;
  int maxsize = 1000;
  std::uint64_t seed = 1;
  int epochs = 80;
  double rate = 0.05, rate_fall = 0.95, momentum = 0.9, decay = 1e-5;
  int batch = 128;
  int patience = 8;
  bool balance = false;
  double family_power = 0.5;
  int networks = 1;
  int threads = 2;
  bool quiet = false;
  std::string command_line;
};

[[noreturn, gnu::format(printf, 1, 2)]] void die(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char buf[2048];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string text = "Error. ";
  text.append(buf);
  end_process(1, text, Channel::err);
}

long parse_long(const char* text, const char* option, long lo, long hi) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) {
    die("%s needs a whole number from %ld to %ld, not '%s'\n", option, lo, hi, text);
  }
  return v;
}

double parse_double(const char* text, const char* option) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v)) die("%s needs a number, not '%s'\n", option, text);
  return v;
}

// ---------------------------------------------------------------------------
// Data

// One chain: its residues' labels and input vectors (rows x inputs).
struct Chain {
  std::string name;
  std::vector<char> labels;
  std::vector<char> letters;
  std::vector<float> x;
  bool valid = false;
  std::string family;
  double weight = 1.0;  // from --chain-weights
};

// What every chain's encoding must agree on, fixed by the first chain.
struct Encoding {
  int values = -1;       // values per residue of the working list
  int encode_ends = -1;
  int nialph = -1;
  int inputs = -1;
  int iact = 0;
  int iprof = 0;
};

struct Input {
  std::string name;
  InputStream stream;
  int is_pipe = 0;
  int compression = 0;
  std::string pending;
  bool open = false;
  bool more = true;
};

void open_input(Input& in, const std::string& name) {
  if (name.empty()) return;
  in.name = name;
  in.stream = stream_input(in.name, &in.is_pipe, &in.compression);
  in.open = true;
}

void read_ahead(Input& in) {
  if (!in.open || !in.pending.empty()) {
    in.more = true;
    return;
  }
  in.more = read_line(in.stream.get(), in.pending);
}

// Encodes one sequence as respred encodes it for a network of these options:
// the working list (profile times the factor, activity values pasted after
// the profile, letters one-hot coded for IPROF 1 without a profile), the end
// units decided before pasting, the composition over the input alphabet, the
// relative size, then the window encoder on every residue.
Chain encode_chain(const Options& o, const ACTLIST* prof, const ACTLIST* act, Encoding& enc, MessageSink& msg) {
  const ACTLIST* block = prof != nullptr ? prof : act;
  int N = 0;
  for (const ACTLIST* r = block; r != nullptr; r = r->next.get()) ++N;
  std::unique_ptr<ACTLIST> w = actlist_cpy(block);
  if (prof != nullptr && !(o.pfac == 1.0f)) actmult(w.get(), o.pfac);
  if (prof != nullptr && act != nullptr) actlist_pastelist(w.get(), act, msg);
  if (prof == nullptr && enc.iprof == 1) actlist_addsparse(w.get(), o.alphabet, o.imin, o.imax, msg);
  const int na = prof != nullptr ? prof->na : static_cast<int>(o.alphabet.size());
  if (enc.nialph < 0) enc.nialph = na + 1;  // one end unit per window position
  const int ends = na != enc.nialph ? 1 : 0;

  std::vector<ACTLIST*> table;
  for (ACTLIST* r = w.get(); r != nullptr; r = r->next.get()) table.push_back(r);
  const int L = static_cast<int>(o.alphabet.size());
  Ranged<float> compo = fvector(0, std::max(L, 1) - 1);
  if (o.lcompo > 0) {
    for (int i = 0; i < L; ++i) compo[i] = 0.0f;
    int count = 0;
    for (const ACTLIST* r = w.get(); r != nullptr; r = r->next.get()) {
      const std::size_t i = o.alphabet.find(r->letter);
      if (i != std::string::npos) {
        compo[static_cast<int>(i)] += 1.0f;
        ++count;
      } else {
        msg.print("# Warning. Unknown letter %c %s Skip\n", r->letter, o.alphabet.c_str());
      }
    }
    if (L > 0 && count > 0) {
      for (int i = 0; i < L; ++i) compo[i] = static_cast<float>(static_cast<double>(compo[i]) / count);
    }
  }
  const float relsize = o.lsize >= 1 ? static_cast<float>(static_cast<double>(N) / o.maxsize) : -99.0f;
  const long long inputs = static_cast<long long>(o.window) * (w->na + ends) + (o.lcompo > 0 ? L : 0) +
                           (o.lenpos > 0 ? 2 : 0) + (o.lsize > 0 ? 2 : 0);
  if (enc.inputs < 0) {
    if (inputs < 1 || inputs > INT_MAX / 4) die("%lld inputs per residue do not fit a network\n", inputs);
    enc.values = w->na;
    enc.encode_ends = ends;
    enc.inputs = static_cast<int>(inputs);
  } else if (inputs != enc.inputs || ends != enc.encode_ends) {
    die("Chain %s gives %lld inputs per residue, the first chain %d: the inputs do not fit one network\n",
        block->name.c_str(), inputs, enc.inputs);
  }

  Chain c;
  c.name = block->name;
  const WindowLayout layout{.half_window = static_cast<int>(o.window * 0.5),
                            .low = o.imin,
                            .high = o.imax,
                            .encode_ends = ends,
                            .iholel = -1,
                            .iholer = -1,
                            .lenpos = o.lenpos,
                            .relsize = relsize,
                            .composition = o.lcompo > 0 ? &compo : nullptr,
                            .ncompo = L,
                            .showinp = 0};
  const std::size_t n_in = static_cast<std::size_t>(enc.inputs);
  c.x.assign(static_cast<std::size_t>(N) * n_in, 0.0f);
  for (int r = 0; r < N; ++r) {
    act2zelinp_fill(std::span<float>(c.x.data() + static_cast<std::size_t>(r) * n_in, n_in), table, r, N, layout,
                    msg);
    c.labels.push_back(table[static_cast<std::size_t>(r)]->label);
    c.letters.push_back(table[static_cast<std::size_t>(r)]->letter);
  }
  return c;
}

// Reads and encodes every chain of one input (an activity file, a profile
// file or both, read in step as respred reads them).
void read_chains(const Options& o, const std::string& actfile, const std::string& proffile, Encoding& enc,
                 MessageSink& msg, std::vector<Chain>& out) {
  Input prof, act;
  open_input(prof, proffile);
  open_input(act, actfile);
  read_ahead(prof);
  read_ahead(act);
  while (prof.more && act.more) {
    std::unique_ptr<ACTLIST> p, a;
    if (prof.open) p = actlist_read(prof.stream.get(), prof.pending, msg);
    if (act.open) a = actlist_read(act.stream.get(), act.pending, msg);
    if (!p && !a) die("No residue read from %s\n", (prof.open ? prof.name : act.name).c_str());
    out.push_back(encode_chain(o, p.get(), a.get(), enc, msg));
    actlist_free(p);
    actlist_free(a);
    read_ahead(prof);
    read_ahead(act);
  }
  if (prof.open) stream_close(prof.stream, prof.is_pipe, prof.name);
  if (act.open) stream_close(act.stream, act.is_pipe, act.name);
}

// The blank-separated fields of a line.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    std::size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    if (j > i) f.push_back(line.substr(i, j - i));
    i = j;
  }
  return f;
}

// Reads --chain-weights: "CHAIN WEIGHT" lines, '#' lines comments.
void read_chain_weights(const std::string& path, std::map<std::string, double>& weights) {
  std::string file = path;
  int is_pipe = 0, compression = 0;
  InputStream s = stream_input(file, &is_pipe, &compression);
  std::string line;
  long number = 0;
  while (read_line(s.get(), line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = fields(line);
    if (f.empty()) continue;
    char* end = nullptr;
    const double w = f.size() == 2 ? std::strtod(f[1].c_str(), &end) : -1.0;
    if (f.size() != 2 || end == f[1].c_str() || *end != '\0' || !(w >= 0.0) || !std::isfinite(w)) {
      die("%s line %ld: 'CHAIN WEIGHT' with a weight of 0 or more expected\n", path.c_str(), number);
    }
    weights[f[0]] = w;
  }
  stream_close(s, is_pipe, file);
}

// Reads --validation-names: chain names (validation), or "CHAIN FAMILY SET"
// lines (validation when SET is "valid"). '#' lines are comments.
void read_names(const std::string& path, std::map<std::string, std::pair<std::string, bool>>& names) {
  std::string file = path;
  int is_pipe = 0, compression = 0;
  InputStream s = stream_input(file, &is_pipe, &compression);
  std::string line;
  while (read_line(s.get(), line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = fields(line);
    if (f.empty()) continue;
    if (f.size() >= 3) {
      names[f[0]] = {f[1], f[2] == "valid"};
    } else {
      names[f[0]] = {f.size() == 2 ? f[1] : f[0], true};
    }
  }
  stream_close(s, is_pipe, file);
}

// ---------------------------------------------------------------------------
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
  template <class T> void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(i)]);
  }
};

// ---------------------------------------------------------------------------
// Training

// A data set laid out for training: input rows, class indices, weights.
struct Set {
  Matrix x;
  std::vector<int> y;
  std::vector<float> w;
};

Set make_set(const std::vector<Chain>& chains, bool valid, const Options& o, int inputs) {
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
  s.w.assign(n, 1.0f);
  return s;
}

struct Net {
  std::vector<Matrix> w;  // per layer: rows = units, columns = previous units then the bias
};

Matrix logistic(const Matrix& s) { return (1.0f + (-s.array()).exp()).inverse().matrix(); }

// Outputs of `net` on the rows of x.
Matrix forward(const Net& net, const Matrix& x, std::vector<Matrix>* layers = nullptr) {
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

struct Result {
  Net net;
  int hidden = 0;
  std::uint64_t seed = 0;
  int best_epoch = 0;
  int epochs = 0;
  double valid_acc = -1.0;
  double seconds = 0.0;
  double readback_acc = 0.0;
  std::string file;
};

std::mutex g_err_mutex;

// The per-epoch lines. On a terminal (and unless RESPRED_PROGRESS is "0")
// one line drawn again in place for every epoch of every network and cleared
// before any other message; elsewhere (a file, a pipe, a CI log) plain lines.
class EpochDisplay {
 public:
  static EpochDisplay& get() {
    static EpochDisplay display;
    return display;
  }
  void show(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_err_mutex);
    if (terminal_) {
      std::fprintf(stderr, "\r%s\033[K", line.c_str());
      drawn_ = true;
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
  }
  void clear() {
    std::lock_guard<std::mutex> lock(g_err_mutex);
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }

 private:
  EpochDisplay() {
    const char* e = std::getenv("RESPRED_PROGRESS");
    terminal_ = isatty(STDERR_FILENO) == 1 && !(e != nullptr && std::strcmp(e, "0") == 0);
  }
  bool terminal_ = false;
  bool drawn_ = false;
};

Result train_one(const Options& o, const Set& tr, const Set& va, int index) {
  const auto t0 = std::chrono::steady_clock::now();
  Result res;
  res.hidden = o.hidden[static_cast<std::size_t>(index) % o.hidden.size()];
  res.seed = o.seed + static_cast<std::uint64_t>(index);
  Rng rng(res.seed);
  const int nin = static_cast<int>(tr.x.cols());
  const int K = static_cast<int>(o.classes.size());
  const std::vector<int> sizes{nin, res.hidden, K};
  Net net;
  for (std::size_t l = 0; l + 1 < sizes.size(); ++l) {
    Matrix w = Matrix::Zero(sizes[l + 1], sizes[l] + 1);
    const double scale = 1.0 / std::sqrt(static_cast<double>(sizes[l]));
    for (Eigen::Index r = 0; r < w.rows(); ++r) {
      for (Eigen::Index c = 0; c < sizes[l]; ++c) w(r, c) = static_cast<float>((2.0 * rng.uniform() - 1.0) * scale);
    }
    net.w.push_back(std::move(w));
  }
  std::vector<Matrix> vel;
  for (const Matrix& w : net.w) vel.push_back(Matrix::Zero(w.rows(), w.cols()));
  Net best = net;
  const std::size_t n = tr.y.size();
  std::vector<std::size_t> perm(n);
  double lr = o.rate;
  const float decay = static_cast<float>(o.decay);
  for (int epoch = 1; epoch <= o.epochs; ++epoch) {
    for (std::size_t i = 0; i < n; ++i) perm[i] = i;
    rng.shuffle(perm);
    double err = 0.0;
    for (std::size_t b = 0; b < n; b += static_cast<std::size_t>(o.batch)) {
      const std::size_t m = std::min(n - b, static_cast<std::size_t>(o.batch));
      Matrix xb(static_cast<Eigen::Index>(m), nin);
      Matrix t = Matrix::Zero(static_cast<Eigen::Index>(m), K);
      Vector sw(static_cast<Eigen::Index>(m));
      for (std::size_t i = 0; i < m; ++i) {
        const std::size_t r = perm[b + i];
        xb.row(static_cast<Eigen::Index>(i)) = tr.x.row(static_cast<Eigen::Index>(r));
        t(static_cast<Eigen::Index>(i), tr.y[r]) = 1.0f;
        sw(static_cast<Eigen::Index>(i)) = tr.w[r] / static_cast<float>(m);
      }
      std::vector<Matrix> acts;
      Matrix out = forward(net, xb, &acts);
      for (Eigen::Index i = 0; i < out.rows(); ++i) {
        for (Eigen::Index k = 0; k < K; ++k) {
          const double p = std::clamp(static_cast<double>(out(i, k)), 1e-7, 1.0 - 1e-7);
          err -= tr.w[perm[b + static_cast<std::size_t>(i)]] * (t(i, k) > 0.5f ? std::log(p) : std::log(1.0 - p));
        }
      }
      // Cross-entropy on logistic units: the output delta is output - target.
      Matrix delta = ((out - t).array().colwise() * sw.array()).matrix();
      for (std::size_t l = net.w.size(); l-- > 0;) {
        const Matrix& a = acts[l];
        const Eigen::Index cols = net.w[l].cols() - 1;
        Matrix g(net.w[l].rows(), net.w[l].cols());
        g.leftCols(cols).noalias() = delta.transpose() * a;
        g.col(cols) = delta.colwise().sum().transpose();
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
    lr *= o.rate_fall;
    const double acc = accuracy(forward(net, va.x), va.y);
    res.epochs = epoch;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!o.quiet) {
      EpochDisplay::get().show(cformat("net %d epoch %d: training error %.6f, validation accuracy %.4f, %.1f s",
                                       index + 1, epoch, n > 0 ? err / static_cast<double>(n) : 0.0, acc, secs));
    }
    if (acc > res.valid_acc) {
      res.valid_acc = acc;
      res.best_epoch = epoch;
      best = net;
    } else if (epoch - res.best_epoch >= o.patience) {
      break;
    }
  }
  res.net = std::move(best);
  res.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return res;
}

// ---------------------------------------------------------------------------
// Output

std::string weight_file_name(const Options& o, int index) {
  if (o.networks == 1) return o.output;
  std::string stem = o.output;
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".syn") == 0) stem.resize(stem.size() - 4);
  return stem + "_" + std::to_string(index + 1) + ".syn";
}

// Opens an output file for writing, making its folder first when it is
// missing; ends the run with "Error. Cannot write to PATH: REASON".
std::FILE* open_output(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::FILE* fp = std::fopen(path.c_str(), "w");
  if (fp == nullptr) die("Cannot write to %s: %s\n", path.c_str(), std::strerror(errno));
  return fp;
}

void write_weights(const Options& o, const Encoding& enc, const Result& r, const std::string& path,
                   std::size_t n_train, std::size_t n_valid) {
  std::FILE* fp = open_output(path);
  std::fprintf(fp, "# respred-train: %s\n", o.command_line.c_str());
  std::fprintf(fp, "# data: %s%s%s%s\n", o.act.empty() ? "" : "activity ", o.act.c_str(),
               o.prof.empty() ? "" : (o.act.empty() ? "profile " : ", profile "), o.prof.c_str());
  std::fprintf(fp, "# %zu training residues, %zu validation residues\n", n_train, n_valid);
  std::fprintf(fp,
               "# seed %llu, %d hidden units, rate %g, momentum %g, batch %d, best epoch %d of %d, "
               "validation accuracy %.4f\n",
               static_cast<unsigned long long>(r.seed), r.hidden, o.rate, o.momentum, o.batch, r.best_epoch, r.epochs,
               r.valid_acc);
  std::fprintf(fp, "# give respred -imin %g -imax %g -z %d when they differ from its defaults\n",
               static_cast<double>(o.imin), static_cast<double>(o.imax), o.maxsize);
  std::fprintf(fp, "IN: %s OUT: %s\n", o.alphabet.c_str(), o.classes.c_str());
  std::fprintf(fp, "%9d LAYER: %d\n", enc.inputs, 1);
  for (std::size_t l = 0; l < r.net.w.size(); ++l) {
    std::fprintf(fp, "%9d LAYER: %zu\n", static_cast<int>(r.net.w[l].rows()), l + 2);
  }
  std::fprintf(fp, "0 NWSIZE %d\n", o.window);
  std::fprintf(fp, "%d :LENPOS %d :LSIZE %d :LCOMPO\n", o.lenpos, o.lsize, o.lcompo);
  std::fprintf(fp, "%d :NIALPH %d :INPUT\n", enc.nialph, enc.inputs);
  std::fprintf(fp, "%.9g :PFAC %d :IACT %d :IPROF\n", static_cast<double>(o.pfac), enc.iact, enc.iprof);
  std::fprintf(fp, "-1 :IHOLEL -1 :IHOLER\n");
  for (const Matrix& w : r.net.w) {
    for (Eigen::Index i = 0; i < w.rows(); ++i) {
      for (Eigen::Index j = 0; j < w.cols(); ++j) {
        std::fprintf(fp, j == 0 ? "%.9g" : " %.9g", static_cast<double>(w(i, j)));
      }
      std::fputc('\n', fp);
    }
  }
  if (std::fflush(fp) != 0 || std::ferror(fp)) {
    std::fclose(fp);
    die("Cannot write to %s: %s\n", path.c_str(), std::strerror(errno));
  }
  if (std::fclose(fp) != 0) die("Cannot write to %s: %s\n", path.c_str(), std::strerror(errno));
}

// ---------------------------------------------------------------------------
// The run

Options parse(int argc, char** argv, bool& help) {
  enum {
    kWindow = 256, kHidden, kClasses, kAlphabet, kLenpos, kLsize, kLcompo, kIprof, kPfac, kImin, kImax, kSeed,
    kEpochs, kRate, kRateFall, kMomentum, kDecay, kBatch, kPatience, kBalance, kFamilyPower, kChainWeights, kValidation,
    kValidationNames, kValidationFraction, kPredictions, kLog
  };
  static const option longopts[] = {
      {"act", required_argument, nullptr, 'a'},
      {"prof", required_argument, nullptr, 'p'},
      {"output", required_argument, nullptr, 'o'},
      {"networks", required_argument, nullptr, 'k'},
      {"list", required_argument, nullptr, 'l'},
      {"threads", required_argument, nullptr, 'j'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"window", required_argument, nullptr, kWindow},
      {"hidden", required_argument, nullptr, kHidden},
      {"classes", required_argument, nullptr, kClasses},
      {"alphabet", required_argument, nullptr, kAlphabet},
      {"lenpos", required_argument, nullptr, kLenpos},
      {"lsize", required_argument, nullptr, kLsize},
      {"lcompo", required_argument, nullptr, kLcompo},
      {"iprof", required_argument, nullptr, kIprof},
      {"pfac", required_argument, nullptr, kPfac},
      {"imin", required_argument, nullptr, kImin},
      {"imax", required_argument, nullptr, kImax},
      {"seed", required_argument, nullptr, kSeed},
      {"epochs", required_argument, nullptr, kEpochs},
      {"rate", required_argument, nullptr, kRate},
      {"rate-fall", required_argument, nullptr, kRateFall},
      {"momentum", required_argument, nullptr, kMomentum},
      {"decay", required_argument, nullptr, kDecay},
      {"batch", required_argument, nullptr, kBatch},
      {"patience", required_argument, nullptr, kPatience},
      {"balance", no_argument, nullptr, kBalance},
      {"family-power", required_argument, nullptr, kFamilyPower},
      {"chain-weights", required_argument, nullptr, kChainWeights},
      {"validation", required_argument, nullptr, kValidation},
      {"validation-names", required_argument, nullptr, kValidationNames},
      {"validation-fraction", required_argument, nullptr, kValidationFraction},
      {"predictions", required_argument, nullptr, kPredictions},
      {"log", required_argument, nullptr, kLog},
      {nullptr, 0, nullptr, 0}};
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) o.command_line.push_back(' ');
    o.command_line.append(argv[i]);
  }
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, ":a:p:o:k:l:j:z:qh", longopts, nullptr)) != -1) {
    const char* name = argv[optind - 1];
    switch (c) {
      case 'a': o.act = optarg; break;
      case 'p': o.prof = optarg; break;
      case 'o': o.output = optarg; break;
      case 'k': o.networks = static_cast<int>(parse_long(optarg, "--networks", 1, 1000)); break;
      case 'l': o.list = optarg; break;
      case 'j': o.threads = static_cast<int>(parse_long(optarg, "--threads", 1, 256)); break;
      case 'z': o.maxsize = static_cast<int>(parse_long(optarg, "-z", 1, INT_MAX)); break;
      case 'q': o.quiet = true; break;
      case 'h': help = true; return o;
      case kWindow: o.window = static_cast<int>(parse_long(optarg, "--window", INT_MIN + 1, 10001)); break;
      case kHidden: {
        o.hidden.clear();
        std::string s = optarg;
        std::size_t at = 0;
        while (true) {
          const std::size_t comma = s.find(',', at);
          const std::string part = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
          o.hidden.push_back(static_cast<int>(parse_long(part.c_str(), "--hidden", 1, 100000)));
          if (comma == std::string::npos) break;
          at = comma + 1;
        }
        break;
      }
      case kClasses: o.classes = optarg; break;
      case kAlphabet: o.alphabet = optarg; break;
      case kLenpos: o.lenpos = static_cast<int>(parse_long(optarg, "--lenpos", 0, 1)); break;
      case kLsize: o.lsize = static_cast<int>(parse_long(optarg, "--lsize", 0, 1)); break;
      case kLcompo: o.lcompo = static_cast<int>(parse_long(optarg, "--lcompo", 0, 1)); break;
      case kIprof: o.iprof = static_cast<int>(parse_long(optarg, "--iprof", 1, 3)); break;
      case kPfac: o.pfac = static_cast<float>(parse_double(optarg, "--pfac")); break;
      case kImin: o.imin = static_cast<float>(parse_double(optarg, "--imin")); break;
      case kImax: o.imax = static_cast<float>(parse_double(optarg, "--imax")); break;
      case kSeed: o.seed = static_cast<std::uint64_t>(parse_long(optarg, "--seed", 0, LONG_MAX)); break;
      case kEpochs: o.epochs = static_cast<int>(parse_long(optarg, "--epochs", 1, 1000000)); break;
      case kRate: o.rate = parse_double(optarg, "--rate"); break;
      case kRateFall: o.rate_fall = parse_double(optarg, "--rate-fall"); break;
      case kMomentum: o.momentum = parse_double(optarg, "--momentum"); break;
      case kDecay: o.decay = parse_double(optarg, "--decay"); break;
      case kBatch: o.batch = static_cast<int>(parse_long(optarg, "--batch", 1, 1000000)); break;
      case kPatience: o.patience = static_cast<int>(parse_long(optarg, "--patience", 1, 1000000)); break;
      case kBalance: o.balance = true; break;
      case kFamilyPower: o.family_power = parse_double(optarg, "--family-power"); break;
      case kChainWeights: o.chain_weights = optarg; break;
      case kValidation: o.validation = optarg; break;
      case kValidationNames: o.validation_names = optarg; break;
      case kValidationFraction: o.validation_fraction = parse_double(optarg, "--validation-fraction"); break;
      case kPredictions: o.predictions = optarg; break;
      case kLog: o.log = optarg; break;
      case ':': die("%s needs a value (respred-train -h lists the options)\n", name);
      default: die("Unknown option %s (respred-train -h lists the options)\n", name);
    }
  }
  if (optind < argc) die("Unexpected argument '%s' (respred-train -h lists the options)\n", argv[optind]);
  return o;
}

void check(Options& o, Encoding& enc) {
  if (o.act.empty() && o.prof.empty()) die("Give a residue file to train on: -a ACTFILE, -p PROFFILE or both\n");
  if (o.output.empty()) die("Give the weight file to write: -o OUT\n");
  if (o.window < 1 || o.window % 2 == 0) die("The window must be odd and at least 1, not %d\n", o.window);
  if (o.classes.size() < 2) die("--classes needs at least two classes, not '%s'\n", o.classes.c_str());
  if (o.classes.size() > 55) die("--classes allows 55 classes at most\n");
  for (std::size_t i = 0; i < o.classes.size(); ++i) {
    if (std::isspace(static_cast<unsigned char>(o.classes[i])) || o.classes.find(o.classes[i]) != i) {
      die("--classes needs distinct letters without blanks, not '%s'\n", o.classes.c_str());
    }
  }
  if (o.alphabet.empty()) o.alphabet = o.prof.empty() ? "ACDEFGHIKLMNPQRSTVWYX" : "ACDEFGHIKLMNPQRSTVWY";
  if (o.alphabet.size() > 55 || o.alphabet.find_first_of(" \t\n") != std::string::npos) {
    die("--alphabet needs at most 55 letters without blanks, not '%s'\n", o.alphabet.c_str());
  }
  const int sources = (o.validation.empty() ? 0 : 1) + (o.validation_names.empty() ? 0 : 1) +
                      (o.validation_fraction >= 0 ? 1 : 0);
  if (sources > 1) die("Give one of --validation, --validation-names and --validation-fraction\n");
  if (sources == 0) o.validation_fraction = 0.1;
  if (o.validation_fraction >= 0 && !(o.validation_fraction > 0 && o.validation_fraction < 1)) {
    die("--validation-fraction needs a share above 0 and below 1, not %g\n", o.validation_fraction);
  }
  if (!o.validation.empty() && !o.act.empty() && !o.prof.empty()) {
    die("--validation takes one residue file: with both -a and -p give --validation-names\n");
  }
  if (!(o.imin < o.imax)) die("--imin must be below --imax\n");
  enc.iprof = o.iprof > 0 ? o.iprof : (o.prof.empty() ? 1 : 3);
  enc.iact = o.act.empty() ? 0 : 1;
  if (enc.iprof == 3 && o.prof.empty()) die("IPROF 3 needs a profile file (-p)\n");
  if (enc.iprof == 1 && o.act.empty()) die("IPROF 1 needs an activity file (-a)\n");
  if (enc.iprof == 1 && !o.prof.empty()) die("IPROF 1 codes the letters of an activity file alone: leave out -p\n");
  if (enc.iprof == 2) die("--iprof takes 1 (letters) or 3 (profile values)\n");
}

void write_list(const Options& o, const std::vector<Result>& results) {
  std::FILE* fp = open_output(o.list);
  std::fprintf(fp, "# respred-train ensemble of %zu networks: %s\n", results.size(), o.command_line.c_str());
  for (const Result& r : results) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(r.file, ec);
    std::fprintf(fp, "%s 1.0\n", (ec ? r.file : abs.lexically_normal().string()).c_str());
  }
  if (std::fclose(fp) != 0) die("Cannot write to %s: %s\n", o.list.c_str(), std::strerror(errno));
}

// The validation chains predicted by the weight files as read back, with the
// predictor's evaluation and its ensemble mean; returns the accuracy over the
// labelled residues and appends respred -pc's lines to `text`.
double predict_back(const Options& o, const std::vector<Chain>& chains, std::vector<Result>& results,
                    std::string& text) {
  std::vector<std::unique_ptr<SYNAPS_ZEL>> nets;
  std::vector<FastNet> fast;
  for (Result& r : results) {
    std::string path = r.file;
    nets.push_back(synaps_zel_read_file_new2(path, null_sink()));
    fast.emplace_back(*nets.back());
  }
  const int K = static_cast<int>(o.classes.size());
  std::vector<std::size_t> right(results.size() + 1, 0);
  std::size_t labelled = 0;
  char num[kFixed6MaxLen];
  for (const Chain& c : chains) {
    if (!c.valid) continue;
    const int N = static_cast<int>(c.labels.size());
    const int nin = fast[0].inputs();
    std::vector<int> rows;
    for (int r = 0; r < N; ++r) {
      if (c.labels[static_cast<std::size_t>(r)] != '-') rows.push_back(r);
    }
    if (rows.empty()) continue;
    std::vector<float> x(rows.size() * static_cast<std::size_t>(nin));
    for (std::size_t b = 0; b < rows.size(); ++b) {
      std::copy_n(c.x.data() + static_cast<std::size_t>(rows[b]) * nin, nin, x.data() + b * nin);
    }
    std::vector<float> sum(rows.size() * K, 0.0f), sq(rows.size() * K, 0.0f), y(rows.size() * K);
    float W = 0.0f;
    for (std::size_t n = 0; n < fast.size(); ++n) {
      fast[n].evaluate(x.data(), static_cast<int>(rows.size()), nin, y.data());
      const float w = nets[n]->weight;
      for (std::size_t i = 0; i < y.size(); ++i) {
        sum[i] = sum[i] + y[i] * w;
        sq[i] = sq[i] + w * ((y[i] * y[i]) * w);
      }
      for (std::size_t b = 0; b < rows.size(); ++b) {
        const char lab = c.labels[static_cast<std::size_t>(rows[b])];
        if (o.classes.find(lab) == std::string::npos) continue;
        if (o.classes[static_cast<std::size_t>(listfmax(y.data() + b * K, K))] == lab) ++right[n];
      }
      W += w;
    }
    for (std::size_t b = 0; b < rows.size(); ++b) {
      float* m = sum.data() + b * K;
      for (int k = 0; k < K; ++k) m[k] = W > 0.0f ? m[k] / W : 0.0f;
      const int r = rows[b];
      const char lab = c.labels[static_cast<std::size_t>(r)];
      const char cls = o.classes[static_cast<std::size_t>(listfmax(m, K))];
      if (o.classes.find(lab) != std::string::npos) {
        ++labelled;
        if (cls == lab) ++right.back();
      }
      text += lab;
      text += ' ';
      text += c.letters[static_cast<std::size_t>(r)];
      text += ' ';
      text += c.name;
      text += ' ';
      text += std::to_string(r + 1);
      text += ' ';
      for (int k = 0; k < K; ++k) {
        text.append(num, format_fixed6(m[k], num));
        text += ' ';
      }
      text += cls;
      text += '\n';
    }
  }
  for (std::size_t n = 0; n < results.size(); ++n) {
    results[n].readback_acc = labelled > 0 ? static_cast<double>(right[n]) / static_cast<double>(labelled) : 0.0;
  }
  return labelled > 0 ? static_cast<double>(right.back()) / static_cast<double>(labelled) : 0.0;
}

int run(int argc, char** argv) {
  bool help = false;
  Options o = parse(argc, argv, help);
  if (help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  Encoding enc;
  check(o, enc);
  const auto t0 = std::chrono::steady_clock::now();

  std::unique_ptr<MessageSink> log_sink;
  std::FILE* log_fp = nullptr;
  struct FileSink final : MessageSink {
    std::FILE* fp;
    explicit FileSink(std::FILE* f) : fp(f) {}
    void write(std::string_view t) override { std::fwrite(t.data(), 1, t.size(), fp); }
  };
  if (!o.log.empty()) {
    log_fp = open_output(o.log);
    log_sink = std::make_unique<FileSink>(log_fp);
  }
  MessageSink& msg = log_sink ? *log_sink : null_sink();

  std::vector<Chain> chains;
  read_chains(o, o.act, o.prof, enc, msg, chains);
  if (chains.empty()) die("No chain read from %s\n", (o.prof.empty() ? o.act : o.prof).c_str());
  if (!o.validation.empty()) {
    std::vector<Chain> extra;
    read_chains(o, o.prof.empty() ? o.validation : std::string(), o.prof.empty() ? std::string() : o.validation, enc,
                msg, extra);
    for (Chain& c : extra) {
      c.valid = true;
      chains.push_back(std::move(c));
    }
  } else if (!o.validation_names.empty()) {
    std::map<std::string, std::pair<std::string, bool>> names;
    read_names(o.validation_names, names);
    for (Chain& c : chains) {
      const auto it = names.find(c.name);
      if (it == names.end()) continue;
      c.family = it->second.first;
      c.valid = it->second.second;
    }
  } else {
    std::vector<std::size_t> order(chains.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    Rng rng(o.seed ^ 0x5EEDull);
    rng.shuffle(order);
    const auto nv = static_cast<std::size_t>(std::llround(o.validation_fraction * static_cast<double>(chains.size())));
    for (std::size_t i = 0; i < std::min(nv, order.size()); ++i) chains[order[i]].valid = true;
  }
  if (!o.chain_weights.empty()) {
    std::map<std::string, double> weights;
    read_chain_weights(o.chain_weights, weights);
    for (Chain& c : chains) {
      const auto it = weights.find(c.name);
      if (it != weights.end()) c.weight = it->second;
    }
  }
  if (log_fp != nullptr) std::fclose(log_fp);
  log_sink.reset();

  // Labels that are no class: counted and reported, not trained on.
  std::size_t other = 0;
  std::set<char> seen;
  for (const Chain& c : chains) {
    for (char l : c.labels) {
      if (o.classes.find(l) == std::string::npos) {
        ++other;
      } else if (!c.valid) {
        seen.insert(l);
      }
    }
  }
  Set tr = make_set(chains, false, o, enc.inputs);
  Set va = make_set(chains, true, o, enc.inputs);
  if (tr.y.empty()) die("No training residue is labelled with a class of %s\n", o.classes.c_str());
  if (seen.size() < 2) die("The training residues carry one class only (%c): at least two are needed\n", *seen.begin());
  if (va.y.empty()) die("No validation residue is labelled with a class of %s\n", o.classes.c_str());
  for (Chain& c : chains) {
    if (!c.valid) std::vector<float>().swap(c.x);  // copied into the training set
  }

  // Residue weights: family shares and class balance, then mean 1.
  {
    std::map<std::string, double> fam_res;
    bool families = false;
    for (const Chain& c : chains) {
      if (c.valid || c.family.empty()) continue;
      families = true;
      fam_res[c.family] += static_cast<double>(c.labels.size());
    }
    std::vector<double> w(tr.y.size(), 1.0);
    const bool by_family = families && o.family_power != 0.0;
    std::size_t r = 0;
    for (const Chain& c : chains) {
      if (c.valid) continue;
      const double f = c.family.empty() ? static_cast<double>(c.labels.size()) : fam_res[c.family];
      const double share = by_family ? std::pow(f, -o.family_power) : 1.0;
      for (char l : c.labels) {
        if (o.classes.find(l) != std::string::npos) w[r++] = share * c.weight;
      }
    }
    if (o.balance) {
      std::vector<double> count(o.classes.size(), 0.0);
      for (std::size_t i = 0; i < w.size(); ++i) count[static_cast<std::size_t>(tr.y[i])] += w[i];
      for (std::size_t i = 0; i < w.size(); ++i) {
        const double total = count[static_cast<std::size_t>(tr.y[i])];
        if (total > 0.0) w[i] /= total;
      }
    }
    double mean = 0.0;
    for (double v : w) mean += v;
    mean /= static_cast<double>(w.size());
    if (!(mean > 0.0)) die("Every training residue has the weight 0 (--chain-weights)\n");
    for (std::size_t i = 0; i < w.size(); ++i) tr.w[i] = static_cast<float>(w[i] / mean);
  }

  std::size_t n_valid_chains = 0;
  for (const Chain& c : chains) n_valid_chains += c.valid ? 1 : 0;
  std::fprintf(stderr,
               "# %zu chains (%zu validation), %zu training and %zu validation residues, %zu residues with a label "
               "outside %s not trained on; %d inputs per residue\n",
               chains.size(), n_valid_chains, tr.y.size(), va.y.size(), other, o.classes.c_str(), enc.inputs);

  std::vector<Result> results(static_cast<std::size_t>(o.networks));
  {
    std::atomic<int> next{0};
    std::vector<ProcessExit> failures;
    std::mutex fail_mutex;
    auto worker = [&] {
      for (int i = next++; i < o.networks; i = next++) {
        try {
          results[static_cast<std::size_t>(i)] = train_one(o, tr, va, i);
        } catch (const ProcessExit& e) {
          std::lock_guard<std::mutex> lock(fail_mutex);
          failures.push_back(e);
        } catch (const std::bad_alloc&) {
          std::lock_guard<std::mutex> lock(fail_mutex);
          failures.push_back(ProcessExit{1, "Error. Out of memory while training\n", Channel::err});
        }
      }
    };
    std::vector<std::thread> pool;
    const int nt = std::min(o.threads, o.networks);
    for (int t = 0; t < nt; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    if (!failures.empty()) throw failures.front();
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    results[i].file = weight_file_name(o, static_cast<int>(i));
    write_weights(o, enc, results[i], results[i].file, tr.y.size(), va.y.size());
  }
  if (!o.list.empty()) write_list(o, results);

  std::string text;
  const double acc = predict_back(o, chains, results, text);
  if (!o.predictions.empty()) {
    std::FILE* fp = open_output(o.predictions);
    std::fwrite(text.data(), 1, text.size(), fp);
    if (std::fclose(fp) != 0) die("Cannot write to %s: %s\n", o.predictions.c_str(), std::strerror(errno));
  }
  EpochDisplay::get().clear();
  for (const Result& r : results) {
    std::fprintf(stderr, "# %s: seed %llu, %d hidden units, best epoch %d of %d, validation accuracy %.4f, %.1f s\n",
                 r.file.c_str(), static_cast<unsigned long long>(r.seed), r.hidden, r.best_epoch, r.epochs,
                 r.readback_acc, r.seconds);
  }
  std::fprintf(stderr, "# %d network%s written; validation accuracy%s %.4f; %.1f s\n", o.networks,
               o.networks == 1 ? "" : "s", o.networks == 1 ? "" : " of the ensemble", acc,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const ProcessExit& e) {
    // Every message of this program, the library's included, goes to
    // standard error (standard output carries only the help), and every
    // error's line starts with "Error.".
    std::fflush(stdout);
    EpochDisplay::get().clear();
    if (e.status != 0 && e.message.rfind("Error", 0) != 0) std::fputs("Error. ", stderr);
    std::fputs(e.message.c_str(), stderr);
    std::fflush(stderr);
    return e.status;
  } catch (const std::bad_alloc&) {
    EpochDisplay::get().clear();
    std::fputs("Error. Out of memory\n", stderr);
    return 1;
  }
}
