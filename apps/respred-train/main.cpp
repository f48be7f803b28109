// respred-train: trains feed-forward networks (and ensembles of them) on
// labelled residue files and writes them as weight files that respred reads.
//
// Every residue is encoded by the predictor's own working-list steps and
// window encoder (data.h), so a trained network sees exactly the inputs
// respred gives it. Training runs in single precision with Eigen, one thread
// per network (training.h); the files written are checked by reading them
// back and evaluating them with the predictor's evaluation (output.h). The
// command line is options.h's.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "data.h"
#include "fatal.h"
#include "messages.h"
#include "options.h"
#include "outfile.h"
#include "output.h"
#include "program.h"
#include "respred_version.h"
#include "textinput.h"
#include "training.h"

namespace train {
namespace {

using Clock = std::chrono::steady_clock;

// The reader's '#' lines, written to the --log file.
struct FileSink final : MessageSink {
  std::FILE* fp;
  explicit FileSink(std::FILE* f) : fp(f) {}
  void write(std::string_view t) override { std::fwrite(t.data(), 1, t.size(), fp); }
};

// Marks the validation chains: those of --validation (read and appended),
// those --validation-names calls valid (with every named chain's family), or
// a seeded share of them.
void mark_validation(const Options& o, Encoding& enc, MessageSink& msg, std::vector<Chain>& chains) {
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
}

// Gives the chains named in --chain-weights their weights.
void apply_chain_weights(const Options& o, std::vector<Chain>& chains) {
  if (o.chain_weights.empty()) return;
  std::map<std::string, double> weights;
  read_chain_weights(o.chain_weights, weights);
  for (Chain& c : chains) {
    const auto it = weights.find(c.name);
    if (it != weights.end()) c.weight = it->second;
  }
}

// With --fold I/K, drops the training chains of fold I and writes their names
// to --fold-chains.
void leave_out_fold(const Options& o, std::vector<Chain>& chains) {
  if (o.folds == 0) return;
  const std::vector<int> folds = assign_folds(chains, o.folds);
  std::string names;
  std::vector<Chain> kept;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (folds[i] == o.fold - 1) {
      names += chains[i].name + "\n";
    } else {
      kept.push_back(std::move(chains[i]));
    }
  }
  if (names.empty()) die("Fold %d of %d holds no chain: give fewer folds\n", o.fold, o.folds);
  chains = std::move(kept);
  if (!o.fold_chains.empty()) {
    make_folder_of(o.fold_chains);
    OutputFile out(as_file(o.fold_chains));
    std::fwrite(names.data(), 1, names.size(), out.get());
    out.commit();
  }
}

// Reads and encodes every chain, marks the validation chains and weighs the
// chains; the reader's lines go to --log while the files are read.
std::vector<Chain> read_data(const Options& o, Encoding& enc) {
  std::unique_ptr<MessageSink> log_sink;
  std::unique_ptr<OutputFile> log;
  if (!o.log.empty()) {
    make_folder_of(o.log);
    log = std::make_unique<OutputFile>(as_file(o.log));
    log_sink = std::make_unique<FileSink>(log->get());
  }
  MessageSink& msg = log_sink ? *log_sink : null_sink();

  std::vector<Chain> chains;
  read_chains(o, o.act, o.prof, enc, msg, chains);
  if (chains.empty()) die("No chain read from %s\n", (o.prof.empty() ? o.act : o.prof).c_str());
  mark_validation(o, enc, msg, chains);
  apply_chain_weights(o, chains);
  leave_out_fold(o, chains);
  log_sink.reset();
  if (log) log->commit();
  return chains;
}

// The training and validation sets, and the residues whose label is no class
// (counted and reported, not trained on).
struct Sets {
  Set tr;
  Set va;
  std::size_t other = 0;
};

// Lays the labelled residues out as the training and validation sets and
// checks that both can be trained and scored on; the training chains' inputs,
// copied into the training set, are freed.
Sets split(const Options& o, std::vector<Chain>& chains, int inputs) {
  Sets s;
  std::set<char> seen;
  for (const Chain& c : chains) {
    for (char l : c.labels) {
      if (o.classes.find(l) == std::string::npos) {
        ++s.other;
      } else if (!c.valid) {
        seen.insert(l);
      }
    }
  }
  s.tr = make_set(chains, false, o, inputs);
  s.va = make_set(chains, true, o, inputs);
  if (s.tr.y.empty()) die("No training residue is labelled with a class of %s\n", o.classes.c_str());
  if (seen.size() < 2) die("The training residues carry one class only (%c): at least two are needed\n", *seen.begin());
  if (s.va.y.empty()) die("No validation residue is labelled with a class of %s\n", o.classes.c_str());
  for (Chain& c : chains) {
    if (!c.valid) std::vector<float>().swap(c.x);  // copied into the training set
  }
  return s;
}

// Each training residue's share: its chain's weight, times its family's (or
// chain's) residue count to the power -F when families are named.
std::vector<double> residue_shares(const Options& o, const std::vector<Chain>& chains, std::size_t n) {
  std::map<std::string, double> fam_res;
  bool families = false;
  for (const Chain& c : chains) {
    if (c.valid || c.family.empty()) continue;
    families = true;
    fam_res[c.family] += static_cast<double>(c.labels.size());
  }
  std::vector<double> w(n, 1.0);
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
  return w;
}

// Residue weights: family shares and class balance, then mean 1.
void weigh_residues(const Options& o, const std::vector<Chain>& chains, Set& tr) {
  std::vector<double> w = residue_shares(o, chains, tr.y.size());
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

void report_data(const Options& o, const Encoding& enc, const std::vector<Chain>& chains, const Sets& s) {
  std::size_t n_valid_chains = 0;
  for (const Chain& c : chains) n_valid_chains += c.valid ? 1 : 0;
  std::fprintf(stderr,
               "# %zu chains (%zu validation), %zu training and %zu validation residues, %zu residues with a label "
               "outside %s not trained on; %d inputs per residue\n",
               chains.size(), n_valid_chains, s.tr.y.size(), s.va.y.size(), s.other, o.classes.c_str(), enc.inputs);
}

// Trains the networks, --threads at once, each thread taking the next
// network; the first failure is raised once every thread has stopped. A
// signal stops every thread at its next batch; the run then ends saying
// where each network stopped.
std::vector<Result> train_networks(const Options& o, const Set& tr, const Set& va) {
  std::vector<Result> results(static_cast<std::size_t>(o.networks));
  std::atomic<int> next{0};
  std::atomic<int> finished{0};
  FirstError failure;
  std::vector<Interrupted> stopped;
  std::mutex stop_mutex;
  auto worker = [&] {
    for (int i = next++; i < o.networks && stop_signal() == 0; i = next++) {
      try {
        results[static_cast<std::size_t>(i)] = train_one(o, tr, va, i);
        ++finished;
      } catch (const Interrupted& at) {
        std::lock_guard<std::mutex> lock(stop_mutex);
        stopped.push_back(at);
      } catch (...) {  // an error, or exhausted memory: raised on this thread below
        failure.keep(std::current_exception());
      }
    }
  };
  std::vector<std::thread> pool;
  const int nt = std::min(o.threads, o.networks);
  for (int t = 0; t < nt; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  failure.rethrow();
  if (stop_signal() != 0) {
    std::sort(stopped.begin(), stopped.end(),
              [](const Interrupted& a, const Interrupted& b) { return a.network < b.network; });
    std::string where = "in";
    for (std::size_t i = 0; i < stopped.size(); ++i) {
      where += cformat("%s network %d at epoch %d", i == 0 ? "" : ",", stopped[i].network, stopped[i].epoch);
    }
    if (stopped.empty()) where = finished.load() == o.networks ? "after the training" : "between networks";
    where += cformat(" (%d of %d network%s trained); no weight file written", finished.load(), o.networks,
                     o.networks == 1 ? "" : "s");
    stop_if_signalled(where);
  }
  return results;
}

// Writes every network's weight file (naming it in its result) and the list.
void write_networks(const Options& o, const Encoding& enc, std::vector<Result>& results, std::size_t n_train,
                    std::size_t n_valid) {
  for (std::size_t i = 0; i < results.size(); ++i) {
    stop_if_signalled(cformat("while writing the weight files (%zu of %zu written)", i, results.size()));
    results[i].file = weight_file_name(o, static_cast<int>(i));
    write_weights(o, enc, results[i], results[i].file, n_train, n_valid);
  }
  stop_if_signalled("while writing the weight files (all written, not the list)");
  if (!o.list.empty()) write_list(o, results);
}

// Predicts the validation set with the files as read back, writes
// --predictions and reports each network and the run.
void predict_and_report(const Options& o, const std::vector<Chain>& chains, std::vector<Result>& results,
                        Clock::time_point t0) {
  std::string text;
  const double acc = predict_back(o, chains, results, text);
  if (!o.predictions.empty()) {
    stop_if_signalled("before writing --predictions (the weight files are written)");
    make_folder_of(o.predictions);
    OutputFile out(as_file(o.predictions));
    std::fwrite(text.data(), 1, text.size(), out.get());
    out.commit();
  }
  EpochDisplay::get().clear();
  for (const Result& r : results) {
    std::fprintf(stderr, "# %s: seed %llu, %s hidden units, best epoch %d of %d, validation accuracy %.4f, %.1f s\n",
                 r.file.c_str(), static_cast<unsigned long long>(r.seed), layers_text(r.hidden).c_str(), r.best_epoch,
                 r.epochs, r.readback_acc, r.seconds);
  }
  std::fprintf(stderr, "# %d network%s written; validation accuracy%s %.4f; %.1f s\n", o.networks,
               o.networks == 1 ? "" : "s", o.networks == 1 ? "" : " of the ensemble", acc,
               std::chrono::duration<double>(Clock::now() - t0).count());
}

// No file written may be one of the files read.
void refuse_outputs_among_inputs(const Options& o) {
  std::vector<std::string> inputs;
  for (const std::string* in : {&o.act, &o.prof, &o.validation, &o.validation_names, &o.chain_weights}) {
    if (!in->empty()) inputs.push_back(*in == "--" ? std::string("-") : *in);  // "--": standard input
  }
  for (int i = 0; i < o.networks; ++i) refuse_output_among_inputs(as_file(weight_file_name(o, i)), inputs);
  for (const std::string* out : {&o.list, &o.predictions, &o.log, &o.fold_chains}) {
    if (!out->empty()) refuse_output_among_inputs(as_file(*out), inputs);
  }
}

// Every input file opens: "Error. Cannot open NAME: REASON" before anything
// is read.
void check_inputs(const Options& o) {
  for (const std::string* in : {&o.act, &o.prof, &o.validation, &o.validation_names, &o.chain_weights}) {
    if (!in->empty()) check_readable(*in);
  }
}

int run(int argc, char** argv) {
  bool help = false;
  Options o = parse(argc, argv, help);
  if (help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (o.version) {
    std::fputs("respred-train " RESPRED_VERSION "\n", stdout);
    return 0;
  }
  Encoding enc;
  check(o, enc);
  refuse_outputs_among_inputs(o);
  check_inputs(o);
  const auto t0 = Clock::now();
  // While the data are read a signal ends the run at once (removing an
  // unfinished --log); from then on the run stops at its next check, with
  // its threads joined and a message saying where.
  set_stop_message("Error. Stopped by a signal while reading the data; no file written\n");
  std::vector<Chain> chains = read_data(o, enc);
  set_stop_message(nullptr);
  set_soft_stop(true);
  Sets sets = split(o, chains, enc.inputs);
  weigh_residues(o, chains, sets.tr);
  report_data(o, enc, chains, sets);
  std::vector<Result> results = train_networks(o, sets.tr, sets.va);
  write_networks(o, enc, results, sets.tr.y.size(), sets.va.y.size());
  predict_and_report(o, chains, results, t0);
  stop_if_signalled("after every file was written");
  return 0;
}

}  // namespace
}  // namespace train

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  install_stop_handler();
  // Every message of this program, the library's included, goes to standard
  // error (standard output carries only the help), and every error's line
  // starts with "Error."; the epoch line drawn on a terminal is cleared first.
  ExitPolicy policy = kTrainerExit;
  policy.before_message = [] { train::EpochDisplay::get().clear(); };
  return run_program([&] { return train::run(argc, argv); }, policy);
}
