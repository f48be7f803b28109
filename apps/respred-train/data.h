// The training data: every chain of the residue files encoded as respred
// encodes it, and the side files that sort chains into the validation set and
// weigh them.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "actutils.h"
#include "messages.h"
#include "netinput.h"
#include "options.h"

namespace train {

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
  int values = -1;  // values per residue of the working list
  int encode_ends = -1;
  int nialph = -1;
  int inputs = -1;
  int iact = 0;
  int iprof = 0;
};

// The input recipe of a network of these options and this encoding.
InputRecipe input_recipe(const Options& o, const Encoding& enc);

// Encodes one sequence as respred encodes it for a network of these options:
// the working list (profile times the factor, activity values pasted after
// the profile, letters one-hot coded for IPROF 1 without a profile), the end
// units decided before pasting, the composition over the input alphabet, the
// relative size, then the window encoder on every residue.
Chain encode_chain(const Options& o, const ACTLIST* prof, const ACTLIST* act, Encoding& enc, MessageSink& msg);

// Reads and encodes every chain of one input (an activity file, a profile
// file or both, read in step as respred reads them) and appends them to `out`.
void read_chains(const Options& o, const std::string& actfile, const std::string& proffile, Encoding& enc,
                 MessageSink& msg, std::vector<Chain>& out);

// Reads --chain-weights: "CHAIN WEIGHT" lines, '#' lines comments.
void read_chain_weights(const std::string& path, std::map<std::string, double>& weights);

// Reads --validation-names: chain names (validation), or "CHAIN FAMILY SET"
// lines (validation when SET is "valid"). '#' lines are comments. Each name
// maps to its family and whether it validates.
void read_names(const std::string& path, std::map<std::string, std::pair<std::string, bool>>& names);

// The fold (0 to k-1) of every training chain, -1 for a validation chain.
// Families (a chain without one is its own) go whole to one fold: the
// largest first (ties by name), each to the fold with the fewest residues so
// far (ties to the lower fold).
std::vector<int> assign_folds(const std::vector<Chain>& chains, int k);

}  // namespace train
