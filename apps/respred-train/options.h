// The trainer's command line: its options, their help text, the parser and
// the checks that tie them together, and the one way the trainer stops on an
// error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace train {

struct Encoding;

// The help text of -h, written to standard output.
extern const char* const kHelp;

// Every option, as given or defaulted; check() completes it.
struct Options {
  std::string act, prof, output, list, validation, validation_names, predictions, log, chain_weights;
  double validation_fraction = -1.0;
  int window = 15;
  std::vector<std::vector<int>> hidden{{50}};  // per network: the hidden layers' units, input side first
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
  int fold = 0, folds = 0;  // --fold I/K: leave out fold I of K of the training chains
  std::string fold_chains;
  int threads = 2;
  bool quiet = false;
  bool version = false;  // --version: print the version and stop
  std::string command_line;
};

// Ends the run with "Error. " and the formatted message (exit status 1).
[[noreturn, gnu::format(printf, 1, 2)]] void die(const char* fmt, ...);

// Reads the options; `help` is set (and the rest left unread) on -h.
Options parse(int argc, char** argv, bool& help);

// Checks the options against each other, fills in the defaults that depend on
// the inputs (alphabet, validation share) and fixes the encoding's IACT and
// IPROF; ends the run on the first fault.
void check(Options& o, Encoding& enc);

}  // namespace train
