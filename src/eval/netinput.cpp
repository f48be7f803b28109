/*
 * Turns a sequence's residue blocks into a network's input vectors. input_recipe and input_blocks
 * gather the header fields and the given blocks, and list_recipe keeps only what shapes the
 * working list. working_list either returns the source block or builds a copy that is scaled,
 * pasted and letter-coded. prepare_input runs these steps in the predictor's order, fills the
 * residue table, relative size and composition, and sets the input count. encode_windows then
 * writes one row of that many values per residue.
 */
#include "netinput.h"

#include <algorithm>
#include <cstring>

#include "fatal.h"
#include "nnutils.h"
#include "strutils.h"

// Only the encoding range and the size divisor come from the run; every other field is copied from
// the network header.
InputRecipe input_recipe(const SYNAPS_ZEL& net, float imin, float imax, int maxsize) {
  return InputRecipe{.alphabet = net.alphain,
                     .pfac = net.pfac,
                     .iprof = net.iprof,
                     .iact = net.iact,
                     .nialph = net.nialph,
                     .window = net.nwsize,
                     .lcompo = net.lcompo,
                     .lenpos = net.lenpos,
                     .lsize = net.lsize,
                     .iholel = net.iholel,
                     .iholer = net.iholer,
                     .imin = imin,
                     .imax = imax,
                     .maxsize = maxsize};
}

InputBlocks input_blocks(const ACTLIST* prof, const ACTLIST* act) {
  int N = 0;
  // N counts the profile's records when a profile is given, even if the activity block is longer;
  // with neither block, N is 0.
  for (const ACTLIST* r = prof != nullptr ? prof : act; r != nullptr; r = r->next.get()) ++N;
  return InputBlocks{prof, act, N};
}

bool ListRecipe::operator==(const ListRecipe& o) const {
  // Compared bit for bit: a factor of -0 scales as 0 does not.
  return std::memcmp(&pfac, &o.pfac, sizeof pfac) == 0 && sparse == o.sparse;
}

ListRecipe list_recipe(const InputRecipe& r, const InputBlocks& in) {
  ListRecipe l;
  // Without a profile pfac stays 1, so the recipes of networks that differ only in pfac compare
  // equal.
  if (in.prof != nullptr) l.pfac = r.pfac;
  // Letter coding happens only when iprof is 1 and no profile is given; with a profile, iprof 1
  // changes nothing here.
  if (in.prof == nullptr && r.iprof == 1) l.sparse = r.alphabet;
  return l;
}

namespace {

// True when the working list is the source block itself, unchanged.
bool list_is_source(const ListRecipe& recipe, const InputBlocks& in) {
  // Writing !(pfac == 1.0f) makes a NaN factor count as scaled.
  const bool scaled = in.prof != nullptr && !(recipe.pfac == 1.0f);
  const bool pasted = in.prof != nullptr && in.act != nullptr;
  return !scaled && !pasted && recipe.sparse.empty();
}

std::unique_ptr<ACTLIST> build_list(const ListRecipe& recipe, const InputBlocks& in, float imin, float imax,
                                    MessageSink& msg) {
  // Letters alone (the sequence networks' usual input): copied and coded
  // in one pass.
  if (in.prof == nullptr && !recipe.sparse.empty()) return actlist_cpy_coded(in.act, recipe.sparse, imin, imax, msg);
  // Scaling runs before pasting, so only the profile's values are multiplied by pfac and the
  // pasted activity values are not.
  std::unique_ptr<ACTLIST> w = actlist_cpy(in.prof != nullptr ? in.prof : in.act);
  if (in.prof != nullptr && !(recipe.pfac == 1.0f)) actmult(w.get(), recipe.pfac);
  if (in.prof != nullptr && in.act != nullptr) actlist_pastelist(w.get(), in.act, msg);
  if (!recipe.sparse.empty()) actlist_addsparse(w.get(), recipe.sparse, imin, imax, msg);
  return w;
}

}  // namespace

const ACTLIST* working_list(const ListRecipe& recipe, const InputBlocks& in, float imin, float imax,
                            std::unique_ptr<ACTLIST>& owned, MessageSink& msg) {
  if (list_is_source(recipe, in)) return in.prof != nullptr ? in.prof : in.act;
  owned = build_list(recipe, in, imin, imax, msg);
  return owned.get();
}

// An iprof of 1 demands the activity block even when a profile is given; any other iprof needs it
// only when iact > 0.
void check_inputs_given(const InputRecipe& r, const InputBlocks& in) {
  if (!in.prof && r.iprof == 3) fatal("Error. IPROF == 3 must have profile (-p option)\n");
  if (r.iprof == 1 && !in.act) fatal("Error. IPROF == 1 must have actfile (-a option)\n");
  if (r.iprof != 1 && r.iact > 0 && !in.act) fatal("Error. IACT == 1 must have actfile (-a option)\n");
}

int source_values(const InputRecipe& r, const InputBlocks& in) {
  return in.prof != nullptr ? in.prof->na : static_cast<int>(r.alphabet.size());
}

// The count is taken from the source before any pasting. For example, a 20-letter alphabet with
// nialph 21 gives 1.
int end_units(const InputRecipe& r, const InputBlocks& in) { return source_values(r, in) != r.nialph ? 1 : 0; }

int count_composition(const ACTLIST* head, const std::string& alphabet, std::span<float> compo, MessageSink& msg) {
  // The buffer is zeroed first. Letters missing from the alphabet, or lying beyond compo's size,
  // are warned about and left out of the count.
  for (float& c : compo) c = 0.0f;
  int count = 0;
  for (const ACTLIST* rec = head; rec != nullptr; rec = rec->next.get()) {
    const int i = strpos(alphabet, rec->letter);
    if (i >= 0 && static_cast<std::size_t>(i) < compo.size()) {
      compo[static_cast<std::size_t>(i)] += 1.0f;
      ++count;
    } else {
      msg.print("# Warning. Unknown letter %c %s Skip\n", rec->letter, alphabet.c_str());
    }
  }
  // With no known letters the values stay zero. As an example, three A and one C over "AC" give
  // 0.75 and 0.25.
  if (count > 0) {
    for (float& c : compo) c = static_cast<float>(static_cast<double>(c) / static_cast<double>(count));
  }
  return count;
}

float relative_size(const InputRecipe& r, int N) {
  // For example, N 250 with maxsize 1000 gives 0.25.
  return r.lsize >= 1 ? static_cast<float>(static_cast<double>(N) / static_cast<double>(r.maxsize)) : -99.0f;
}

long long encoded_inputs(const InputRecipe& r, int values, int encode_ends) {
  const long long L = static_cast<long long>(r.alphabet.size());
  // For example, window 13, 20 values, end units on, 20 composition letters, and position and size
  // units on: 13*21 + 20 + 2 + 2 = 297.
  return static_cast<long long>(r.window) * (static_cast<long long>(values) + encode_ends) + (r.lcompo > 0 ? L : 0) +
         (r.lenpos > 0 ? 2 : 0) + (r.lsize > 0 ? 2 : 0);
}

WindowLayout window_layout(const InputRecipe& r, int encode_ends, float relsize, const Ranged<float>* composition,
                           int showinp) {
  // The half window is truncated, so a window of 13 gives 6.
  return WindowLayout{.half_window = static_cast<int>(r.window * 0.5),
                      .low = r.imin,
                      .high = r.imax,
                      .encode_ends = encode_ends,
                      .iholel = r.iholel,
                      .iholer = r.iholer,
                      .lenpos = r.lenpos,
                      .relsize = relsize,
                      .composition = composition,
                      .ncompo = static_cast<int>(r.alphabet.size()),
                      .showinp = showinp};
}

NetworkInput::~NetworkInput() { actlist_free(owned); }

std::vector<ACTLIST*> residue_table(const ACTLIST* head, int N) {
  std::vector<ACTLIST*> table = actlist_table(N);
  int i = 0;
  // The records are read through the table, never written.
  for (ACTLIST* rec = const_cast<ACTLIST*>(head); rec != nullptr && i < N; rec = rec->next.get()) {
    table[static_cast<std::size_t>(i++)] = rec;
  }
  return table;
}

NetworkInput prepare_input(const InputRecipe& r, const InputBlocks& in, MessageSink& msg) {
  NetworkInput p;
  const ListRecipe recipe = list_recipe(r, in);
  p.encode_ends = end_units(r, in);
  p.head = working_list(recipe, in, r.imin, r.imax, p.owned, msg);
  p.table = residue_table(p.head, in.N);
  if (r.lsize >= 1) p.relsize = relative_size(r, in.N);
  // The index range runs from 0 to the alphabet size minus 1, and holds at least one element even
  // when the alphabet is empty.
  p.composition = fvector(0, std::max<int>(static_cast<int>(r.alphabet.size()), 1) - 1);
  if (r.lcompo > 0) {
    p.has_composition = true;
    p.letters_known = count_composition(p.head, r.alphabet, std::span<float>(p.composition.begin(), r.alphabet.size()),
                                        msg);
  }
  // The count comes from the working list's first record, after pasting and coding have changed
  // its values per position; an empty list gives 0.
  p.inputs = p.head != nullptr ? encoded_inputs(r, p.head->na, p.encode_ends) : 0;
  return p;
}

std::vector<float> encode_windows(const InputRecipe& r, const NetworkInput& p, int N, MessageSink& msg) {
  // The composition is passed only when lcompo asked for it, and showinp is always 0 here.
  const WindowLayout layout = window_layout(r, p.encode_ends, p.relsize, p.has_composition ? &p.composition : nullptr,
                                            0);
  const std::size_t n_in = static_cast<std::size_t>(p.inputs);
  // Row i begins at i*n_in, and every value act2zelinp_fill leaves untouched stays 0.
  std::vector<float> x(static_cast<std::size_t>(N) * n_in, 0.0f);
  for (int i = 0; i < N; ++i) {
    act2zelinp_fill(std::span<float>(x.data() + static_cast<std::size_t>(i) * n_in, n_in), p.table, i, N, layout, msg);
  }
  return x;
}
