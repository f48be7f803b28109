// Runs the real respred-prep (and respred) for the tests: a command's
// standard output, standard error and exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

// Runs PREP_BIN with these arguments in `folder`, with `input` on standard input.
RunResult run_prep(const std::vector<std::string>& args, const std::string& input = "",
                   const std::string& folder = ".");

// Runs a shell pipeline in `folder`; `prep` and `respred` in it name the binaries.
RunResult run_pipeline(const std::string& pipeline, const std::string& folder);

// The repository's top folder (for the shipped examples).
std::string top_folder();

// The sequence ensemble's predictions of the held-out example chains piped
// into `consumer` (a pipeline run in the top folder).
RunResult run_on_held_out_predictions(const std::string& consumer);

// Prediction lines (respred -pc) of two residues for each chain: "H A NAME 1"
// predicted H, then "E C NAME 2" predicted C.
std::string two_residues_each(const std::vector<std::string>& names);

// Text with single quotes, for a shell command.
std::string shell_quote(const std::string& word);

// Every occurrence of `from` in `text` replaced by `to`.
std::string replace_all(std::string text, const std::string& from, const std::string& to);

// The text with every line end written the Windows way ("\n" as "\r\n").
inline std::string crlf(const std::string& text) { return replace_all(text, "\n", "\r\n"); }

// What a run is expected to give.
struct Expected {
  int status;
  std::string out;
  std::string err;
};

// One table row: a subcommand run on an input file.
struct PrepCase {
  const char* why;
  std::vector<std::string> args;                               // "IN" stands for the input file
  std::string input;                                           // contents of IN, also standard input
  bool gzip;                                                   // IN is compressed with gzip
  Expected want;                                               // in the error text, IN stands for the file's name
  std::vector<std::pair<std::string, std::string>> more = {};  // other files of the folder: name, contents
};

// Runs `respred-prep SUBCOMMAND ARGS` for every row, each in a fresh folder.
void run_prep_cases(const char* subcommand, const std::vector<PrepCase>& cases);
