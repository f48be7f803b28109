// The prediction engine: an ensemble of networks run over sequences, the
// prediction lines written in input order, every value byte for byte what
// the plain evaluation gives, for any number of threads.
//
// An engine keeps no state outside itself: its settings come in a
// RunOptions value, its text goes to the sinks it is given, and what it
// reads is split with the separators of its own inputs. Two engines with
// different settings may run at once on two threads of one process, and one
// engine may run on several threads at once (each run has its own working
// space; the networks are only read). Errors are thrown as ProcessExit
// (fatal.h), after the lines the run printed before them.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "actutils.h"
#include "fastnet.h"
#include "messages.h"

struct SYNAPS_ZEL;

// Every value a run takes from its command line and environment.
struct RunOptions {
  bool sdev = false;        // -sdev: the deviation after every mean
  bool verbose = false;     // -v
  bool printclass = false;  // -pc
  int showinp = 0;          // -showinp: print every input vector
  float imin = 0.0f;        // -imin, -imax: the input encoding's low and high values
  float imax = 1.0f;
  int maxsize = 1000;    // -z
  char skipchar = '-';   // -s
  std::string proffile;  // -p, empty for none
  std::string actfile;   // -a, empty for none
  bool plain = false;    // RESPRED_EVAL=plain: the reference evaluation
  FirstLayer first_layer =
      FirstLayer::automatic;        // RESPRED_EVAL=dense|sparse: the fast evaluation's first layer forced
  bool share = true;                // RESPRED_SHARING=off: every network prepares its own input
  int threads = 1;                  // RESPRED_THREADS, else the cores the process may run on
  bool tiny_pipeline = false;       // RESPRED_TEST_PIPELINE=tiny: one sequence in flight, blocks of 3 residues
  bool progress = false;            // the progress line on standard error (a terminal)
  bool output_is_terminal = false;  // standard output is that terminal: the line is cleared before output
};

// Sets the environment's settings of `o`: RESPRED_EVAL, RESPRED_SHARING,
// RESPRED_THREADS and RESPRED_TEST_PIPELINE. A value it does not know ends
// with an "Error." message.
void read_environment(RunOptions& o);

// The cores this process may run on, at least 1.
int usable_cores();

// Where the engine's sequences come from: files, memory, or a caller's own.
class SequenceSource {
 public:
  SequenceSource() = default;
  SequenceSource(const SequenceSource&) = delete;
  SequenceSource& operator=(const SequenceSource&) = delete;
  virtual ~SequenceSource() = default;

  // True when no sequence is left (reads ahead as far as it needs to tell).
  virtual bool at_end() = 0;
  // The next sequence's profile and activity blocks (null when that input
  // is not given); what reading prints goes to `msg`.
  virtual void read(std::unique_ptr<ACTLIST>& prof, std::unique_ptr<ACTLIST>& act, MessageSink& msg) = 0;
  // After the last sequence: closes what the source opened.
  virtual void finish() {}
  // The stream whose position tells the progress, or null.
  virtual const ChildStream* progress_stream() const { return nullptr; }
};

// The sequences of the run's residue files (-p, -a), read in step, the
// values of a line split at `sep` (the predictor's: blanks; it must outlive
// the source). Either name may be empty, not both.
class FileSource final : public SequenceSource {
 public:
  FileSource(const std::string& proffile, const std::string& actfile, const Separators& sep = blank_separators());
  ~FileSource() override;
  bool at_end() override;
  void read(std::unique_ptr<ACTLIST>& prof, std::unique_ptr<ACTLIST>& act, MessageSink& msg) override;
  void finish() override;
  const ChildStream* progress_stream() const override;

 private:
  ActlistInput prof_, act_;
};

// Sequences held in memory: each a profile block, an activity block or both.
struct SequenceBlocks {
  std::unique_ptr<ACTLIST> prof;
  std::unique_ptr<ACTLIST> act;
};

class MemorySource final : public SequenceSource {
 public:
  explicit MemorySource(std::vector<SequenceBlocks> sequences) : sequences_(std::move(sequences)) {}
  bool at_end() override { return next_ >= sequences_.size(); }
  void read(std::unique_ptr<ACTLIST>& prof, std::unique_ptr<ACTLIST>& act, MessageSink& msg) override;

 private:
  std::vector<SequenceBlocks> sequences_;
  std::size_t next_ = 0;
};

// One sequence's predictions, handed back in input order once its lines are
// written. Residue r's values are means[r * outputs ..] and sdev[r * outputs
// ..]; only the residues listed in `residues` (those not skipped) have them.
struct SequencePrediction {
  std::span<ACTLIST* const> records;  // every residue of the working list: label, letter, name
  std::span<const int> residues;      // the residues predicted, in order
  std::span<const float> means;
  std::span<const float> sdev;  // deviations (computed whether or not -sdev prints them)
  int outputs = 0;
};

using PredictionHandler = std::function<void(const SequencePrediction&)>;

// What a run did.
struct RunTotals {
  long long residues = 0;  // residues read (the "# Nlines" count)
  int networks = 0;        // networks of the ensemble
};

class Engine {
 public:
  // Reads the network `source` (the ensemble it lists when `is_list`; "$"
  // references are expanded), checks every network against the first and
  // against `opt`, and prints the networks' loading lines and the summary
  // on `out`.
  Engine(RunOptions opt, std::string source, bool is_list, MessageSink& out);
  // The ensemble of the networks `nets` (a chain, in the order given, each
  // with its file name and weight set), checked and summarised as above;
  // `source` names them in messages.
  Engine(RunOptions opt, std::unique_ptr<SYNAPS_ZEL> nets, const std::string& source, MessageSink& out);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const RunOptions& options() const;
  const SYNAPS_ZEL& networks() const;
  int outputs() const;  // outputs of every network
  const std::string& output_alphabet() const;

  // Predicts every sequence of `in`: the "# SYNNLAY" line, each sequence's
  // lines and predictions, then the "# Nlines" line, all on `out`; `each`
  // (when given) gets every sequence's predictions after its lines. May be
  // called again, and from several threads at once. `threads` (1 or more)
  // evaluates with that many threads in place of the options' count.
  RunTotals run(SequenceSource& in, MessageSink& out, const PredictionHandler& each = {}, int threads = 0) const;

 private:
  void init(const std::string& source, MessageSink& out);
  struct Model;
  std::unique_ptr<Model> model_;
};
