// What the trainer writes: the weight files in the format respred reads,
// the list file naming them, and the validation set predicted by the files as
// read back.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "data.h"
#include "options.h"
#include "training.h"

namespace train {

// The weight file of network `index` (from 0): OUT itself for one network,
// else OUT_1.syn ... (a trailing .syn of OUT dropped).
std::string weight_file_name(const Options& o, int index);

// Makes the folder of an output file when it is missing (the file itself
// is written by an OutputFile, outfile.h: whole or not at all).
void make_folder_of(const std::string& path);

// The name to give an OutputFile: "-" is a file of that name here (standard
// output carries only the help), "./-".
std::string as_file(const std::string& path);

// Writes one network as a weight file: the comment lines, the header that
// fixes its encoding, then the weights of each layer's units.
void write_weights(const Options& o, const Encoding& enc, const Result& r, const std::string& path, std::size_t n_train,
                   std::size_t n_valid);

// Writes the list file of -l, naming the weight files by absolute paths.
void write_list(const Options& o, const std::vector<Result>& results);

// The validation chains predicted by the weight files as read back, with the
// predictor's evaluation and its ensemble mean; returns the accuracy over the
// labelled residues, sets each result's readback_acc and appends respred
// -pc's lines to `text`.
double predict_back(const Options& o, const std::vector<Chain>& chains, std::vector<Result>& results,
                    std::string& text);

}  // namespace train
