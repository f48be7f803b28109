#include "data.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <span>

#include "streams.h"
#include "textinput.h"
#include "xyzutils.h"

namespace train {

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
  ActlistInput prof, act;
  prof.open_file(proffile);
  act.open_file(actfile);
  prof.read_ahead();
  act.read_ahead();
  while (prof.more && act.more) {
    std::unique_ptr<ACTLIST> p = prof.read(msg);
    std::unique_ptr<ACTLIST> a = act.read(msg);
    if (!p && !a) die("No residue read from %s\n", (prof.open ? prof.name : act.name).c_str());
    out.push_back(encode_chain(o, p.get(), a.get(), enc, msg));
    actlist_free(p);
    actlist_free(a);
    prof.read_ahead();
    act.read_ahead();
  }
  prof.close();
  act.close();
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
    const double w = f.size() == 2 ? std::strtod(f[1].c_str(), &end) : -1.0;
    if (f.size() != 2 || end == f[1].c_str() || *end != '\0' || !(w >= 0.0) || !std::isfinite(w)) {
      in.fail("'CHAIN WEIGHT' with a weight of 0 or more expected");
    }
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
    if (f.size() >= 3) {
      names[f[0]] = {f[1], f[2] == "valid"};
    } else {
      names[f[0]] = {f.size() == 2 ? f[1] : f[0], true};
    }
  }
  in.close();
}

}  // namespace train
