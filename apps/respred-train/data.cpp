/*
 * Reads residue files into encoded chains, reads the side files of chain weights and validation
 * names, and spreads training chains over folds. read_chains pairs profile and activity records,
 * hands each pair to encode_chain and frees them. encode_chain fills the shared Encoding from the
 * first chain and stops the run when a later chain disagrees with it, so one Encoding must be
 * passed to every call of a run. assign_folds keeps families whole while balancing residue counts.
 */
#include "data.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <span>

#include "netinput.h"
#include "streams.h"
#include "textinput.h"
#include "xyzutils.h"

namespace train {

InputRecipe input_recipe(const Options& o, const Encoding& enc) {
  return InputRecipe{.alphabet = o.alphabet,
                     .pfac = o.pfac,
                     .iprof = enc.iprof,
                     .iact = enc.iact,
                     .nialph = enc.nialph,
                     .window = o.window,
                     .lcompo = o.lcompo,
                     .lenpos = o.lenpos,
                     .lsize = o.lsize,
                     .iholel = -1,
                     .iholer = -1,
                     .imin = o.imin,
                     .imax = o.imax,
                     .maxsize = o.maxsize};
}

Chain encode_chain(const Options& o, const ACTLIST* prof, const ACTLIST* act, Encoding& enc, MessageSink& msg) {
  const InputBlocks in = input_blocks(prof, act);
  InputRecipe recipe = input_recipe(o, enc);
  // The first chain fixes the values per position: one end unit each.
  if (enc.nialph < 0) enc.nialph = recipe.nialph = source_values(recipe, in) + 1;
  const NetworkInput prepared = prepare_input(recipe, in, msg);
  const long long inputs = prepared.inputs;
  // At least one of prof and act must be non-null: the name comes from prof when there is one,
  // otherwise from act.
  const char* name = (prof != nullptr ? prof : act)->name.c_str();
  if (enc.inputs < 0) {
    // The first chain's input count must lie from 1 to INT_MAX/4 and is stored with its values and
    // end-unit choice; every later chain must match both or the run stops.
    if (inputs < 1 || inputs > INT_MAX / 4) die("%lld inputs per residue do not fit a network\n", inputs);
    enc.values = prepared.head->na;
    enc.encode_ends = prepared.encode_ends;
    enc.inputs = static_cast<int>(inputs);
  } else if (inputs != enc.inputs || prepared.encode_ends != enc.encode_ends) {
    die("Chain %s gives %lld inputs per residue, the first chain %d: the inputs do not fit one network\n", name, inputs,
        enc.inputs);
  }

  Chain c;
  c.name = name;
  c.x = encode_windows(recipe, prepared, in.N, msg);
  for (const ACTLIST* r : prepared.table) {
    c.labels.push_back(r->label);
    c.letters.push_back(r->letter);
  }
  return c;
}

// Reads and encodes every chain of one input (an activity file, a profile
// file or both, read in step as respred reads them).
void read_chains(const Options& o, const std::string& actfile, const std::string& proffile, Encoding& enc,
                 MessageSink& msg, std::vector<Chain>& out) {
  ActlistInput prof, act;
  prof.open_file(proffile);
  act.open_file(actfile);
  prof.read_ahead();
  act.read_ahead();
  // The loop runs only while both inputs report more, each having read ahead first.
  while (prof.more && act.more) {
    std::unique_ptr<ACTLIST> p = prof.read(msg);
    std::unique_ptr<ACTLIST> a = act.read(msg);
    if (!p && !a) die("No residue read from %s\n", (prof.open ? prof.name : act.name).c_str());
    // encode_chain copies the name, labels and letters into the Chain, so both records can be
    // freed right after.
    out.push_back(encode_chain(o, p.get(), a.get(), enc, msg));
    actlist_free(p);
    actlist_free(a);
    prof.read_ahead();
    act.read_ahead();
  }
  prof.close();
  act.close();
}
std::vector<int> assign_folds(const std::vector<Chain>& chains, int k) {
  // Only training chains count; a chain without a family is keyed by its own name, so it joins any
  // family of that same name.
  std::map<std::string, std::size_t> residues;  // per family
  for (const Chain& c : chains) {
    if (!c.valid) residues[c.family.empty() ? c.name : c.family] += c.labels.size();
  }
  std::vector<std::pair<std::size_t, std::string>> order;
  for (const auto& [family, n] : residues) order.emplace_back(n, family);
  // The map yields keys in name order and stable_sort keeps that order among equal counts, so ties
  // go by name.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::size_t> load(static_cast<std::size_t>(k), 0);
  std::map<std::string, int> fold_of;
  for (const auto& [n, family] : order) {
    // min_element returns the first smallest load, so ties go to the lower fold. Example with k 2
    // and families A 50, B 30, C 30: A to fold 0, B to fold 1 (loads 50, 30), C to fold 1 (loads
    // 50, 60).
    const auto f = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    load[f] += n;
    fold_of[family] = static_cast<int>(f);
  }
  std::vector<int> folds;
  for (const Chain& c : chains) folds.push_back(c.valid ? -1 : fold_of.at(c.family.empty() ? c.name : c.family));
  return folds;
}

namespace {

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

}  // namespace

// Reads --chain-weights: "CHAIN WEIGHT" lines, '#' lines comments.
void read_chain_weights(const std::string& path, std::map<std::string, double>& weights) {
  TextInput in(path, TextInput::Opening::checked);
  std::string line;
  while (in.next(line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = fields(line);
    if (f.empty()) continue;
    char* end = nullptr;
    // Exactly two fields, with strtod consuming the whole second one: "A 2.5" gives 2.5, while "A
    // 2x" stops at x and fails; !(w >= 0.0) also rejects NaN, and isfinite rejects infinity.
    const double w = f.size() == 2 ? std::strtod(f[1].c_str(), &end) : -1.0;
    if (f.size() != 2 || end == f[1].c_str() || *end != '\0' || !(w >= 0.0) || !std::isfinite(w)) {
      in.fail("'CHAIN WEIGHT' with a weight of 0 or more expected");
    }
    // A name given twice keeps its last weight.
    weights[f[0]] = w;
  }
  in.close();
}

// Reads --validation-names: chain names (validation), or "CHAIN FAMILY SET"
// lines (validation when SET is "valid"). '#' lines are comments.
void read_names(const std::string& path, std::map<std::string, std::pair<std::string, bool>>& names) {
  TextInput in(path, TextInput::Opening::checked);
  std::string line;
  while (in.next(line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = fields(line);
    if (f.empty()) continue;
    // Fields past the third are ignored; any SET other than "valid" marks a training chain that
    // still carries its family.
    if (f.size() >= 3) {
      names[f[0]] = {f[1], f[2] == "valid"};
    } else {
      // One field makes the chain its own family and two name one; both mark validation, and a
      // repeated name keeps its last line.
      names[f[0]] = {f.size() == 2 ? f[1] : f[0], true};
    }
  }
  in.close();
}

}  // namespace train
