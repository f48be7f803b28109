// A network's inputs from a sequence's residue blocks: the working list
// (profile factor, pasting, letter coding), the end units, the letter
// composition, the relative size, the input count and the window layout.
// The predictor, the trainer and the Python module all prepare inputs here,
// so a network sees the same input vectors whichever program runs it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "actutils.h"
#include "messages.h"
#include "ranged.h"

struct SYNAPS_ZEL;

// What fixes how a network's inputs are made: the fields of its header and
// the run's encoding values.
struct InputRecipe {
  std::string alphabet;  // the input alphabet
  float pfac = 1.0f;     // profile factor
  int iprof = 0;         // 1: letters one-hot coded when no profile is given; 3: a profile is needed
  int iact = 0;          // > 0: activity values are needed
  int nialph = 0;        // values per position the network was made for
  int window = 1;        // residues in the window (odd)
  int lcompo = 0;        // > 0: the composition units
  int lenpos = 0;        // > 0: the position units
  int lsize = 0;         // >= 1: the size units
  int iholel = -1;       // the hole in the window (none unless 0 < iholel < iholer)
  int iholer = -1;
  float imin = 0.0f;  // the input encoding's low and high values
  float imax = 1.0f;
  int maxsize = 1000;  // divisor of the relative size
};

// The recipe of a network read from a weight file, for a run's encoding.
InputRecipe input_recipe(const SYNAPS_ZEL& net, float imin, float imax, int maxsize);

// The residue blocks of one sequence as read: the profile, the activity
// block or both (null when that input is not given).
struct InputBlocks {
  const ACTLIST* prof = nullptr;
  const ACTLIST* act = nullptr;
  int N = 0;  // residues
};

// The blocks of a sequence, N counted from the profile when there is one.
InputBlocks input_blocks(const ACTLIST* prof, const ACTLIST* act);

// How the working list is made from the blocks. The source is the profile
// when one is given, else the activity block, and the activity values are
// pasted after the profile's when both are given: both are the same for
// every network of a run, so a list recipe holds only what differs.
struct ListRecipe {
  float pfac = 1.0f;   // profile factor (always 1 without a profile)
  std::string sparse;  // the alphabet whose letters are one-hot coded in
                       // front of the values; empty for none

  bool operator==(const ListRecipe& o) const;
};

ListRecipe list_recipe(const InputRecipe& r, const InputBlocks& in);

// The working list that `recipe` describes: the source block itself when
// it serves unchanged (`owned` then left null), else a copy built into
// `owned`, printing the lines that pasting and letter coding print.
const ACTLIST* working_list(const ListRecipe& recipe, const InputBlocks& in, float imin, float imax,
                            std::unique_ptr<ACTLIST>& owned, MessageSink& msg);

// Refuses a network whose inputs were not given ("Error. IPROF == ...").
void check_inputs_given(const InputRecipe& r, const InputBlocks& in);

// Values per position before any activity values are pasted: the profile's,
// else one per letter of the alphabet.
int source_values(const InputRecipe& r, const InputBlocks& in);

// 1 when every window position gets an end unit: decided before pasting.
int end_units(const InputRecipe& r, const InputBlocks& in);

// The letter composition of the list over `alphabet` into `compo` (one value
// per letter), with a warning on `msg` for each letter outside it. Returns
// how many letters were found in the alphabet.
int count_composition(const ACTLIST* head, const std::string& alphabet, std::span<float> compo, MessageSink& msg);

// The relative size of a sequence of N residues, -99 without size units.
float relative_size(const InputRecipe& r, int N);

// The input count the window encoder fills, from header fields that a file
// may set to anything: formed in 64 bits.
long long encoded_inputs(const InputRecipe& r, int values, int encode_ends);

// The window layout of a network; `composition` may be null.
WindowLayout window_layout(const InputRecipe& r, int encode_ends, float relsize, const Ranged<float>* composition,
                           int showinp);

// One sequence made ready for one network: the working list with its
// residue table and every value of the window encoder's layout.
struct NetworkInput {
  std::unique_ptr<ACTLIST> owned;  // null when the source block serves as it is
  const ACTLIST* head = nullptr;
  std::vector<ACTLIST*> table;  // the working list's records in order
  int encode_ends = 0;
  float relsize = -99.0f;
  bool has_composition = false;
  Ranged<float> composition;  // one value per letter of the alphabet
  int letters_known = 0;      // letters of the list found in the alphabet
  long long inputs = 0;       // the input count the encoder fills

  NetworkInput() = default;
  NetworkInput(NetworkInput&&) = default;
  NetworkInput& operator=(NetworkInput&&) = default;
  ~NetworkInput();
};

// The residue table of a working list (its first N records).
std::vector<ACTLIST*> residue_table(const ACTLIST* head, int N);

// Makes the working list, the end units, the composition and the relative
// size of the sequence for a network of recipe `r`, printing what each step
// prints, in the predictor's order.
NetworkInput prepare_input(const InputRecipe& r, const InputBlocks& in, MessageSink& msg);

// Every residue's input vector: N rows of `prepared.inputs` values.
std::vector<float> encode_windows(const InputRecipe& r, const NetworkInput& prepared, int N, MessageSink& msg);
