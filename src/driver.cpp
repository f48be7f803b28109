#include "driver.h"

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actutils.h"
#include "alloc.h"
#include "fastnet.h"
#include "fatal.h"
#include "nnutils.h"
#include "numfmt.h"
#include "strutils.h"
#include "xyzutils.h"

int p_sdev = 0;
int p_synlist = 0;
int p_verbose = 0;
int p_printclass = 0;
float p_imax = 1.0f;
float p_imin = 0.0f;
int p_maxsize = 1000;
std::string p_proffile;
std::string p_actfile;
char p_skipchar = '-';
int p_showinp = 0;

PARAM param[] = {
    {"-sdev", 0, PTYPE_INT, &p_sdev, "Print sdev", "0"},
    {"-slist", 0, PTYPE_SWITCH, &p_synlist, "Use synlist [Default is single synfile]", "0"},
    {"-v", 0, PTYPE_SWITCH, &p_verbose, "Verbose mode", "0"},
    {"-pc", 0, PTYPE_SWITCH, &p_printclass, "Print predicted classification", "0"},
    {"-imax", 0, PTYPE_FLOAT, &p_imax, "Max value in input encoding", "1.0"},
    {"-imin", 0, PTYPE_FLOAT, &p_imin, "Min value in input encoding", "0.0"},
    {"-z", 0, PTYPE_INT, &p_maxsize, "Max size of protein (used for relative protein size)", "1000"},
    {"-p", 0, PTYPE_FILENAME, &p_proffile, "Profile file filename", ""},
    {"-a", 0, PTYPE_FILENAME, &p_actfile, "Activity file filename", ""},
    {"-s", 0, PTYPE_CHAR, &p_skipchar, "Character to skip in prediction", "-"},
    {"-showinp", 0, PTYPE_SWITCH, &p_showinp, "Show input", "0"},
    {nullptr, 0, 0, nullptr, nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// Plain evaluation: one residue at a time through the shared activation
// matrix, the sums formed in increasing input order.

void setnet(RangedMatrix<float>& act, const SYNAPS_ZEL& net) {
  for (int k = 0; k < net.nlay; ++k) act[k][net.nper[k]] = 1.0f;
}

void evaluate_plain(const SYNAPS_ZEL& net, RangedMatrix<float>& act, const float* input, float* output) {
  setnet(act, net);
  for (int i = 0; i < net.nper[0]; ++i) act[0][i] = input[i];
  for (int k = 1; k < net.nlay; ++k) {
    const Ranged<float>& prev = act[k - 1];
    const RangedMatrix<float>& w = net.wmtx[static_cast<std::size_t>(k - 1)];
    const int n_in = net.nper[k - 1];
    for (int j = 0; j < net.nper[k]; ++j) {
      const Ranged<float>& wj = w[j];
      float s = 0.0f;
      for (int i = 0; i <= n_in; ++i) s += prev[i] * wj[i];
      act[k][j] = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(s))));
    }
  }
  const int last = net.nlay - 1;
  for (int o = 0; o < net.nper[last]; ++o) output[o] = act[last][o];
}

namespace {

// One input file with its pending line.
struct Input {
  std::string name;
  InputStream stream;
  int is_pipe = 0;
  int compression = 0;
  std::string pending;
  bool open = false;
  bool more = true;
};

// Before the first sequence and after every sequence: an empty pending line
// is refilled from the stream; the input is exhausted when that read finds
// the end.
void read_ahead(Input& in) {
  if (!in.open) {
    in.more = true;
    return;
  }
  if (!in.pending.empty()) {
    in.more = true;
    return;
  }
  in.more = read_line(in.stream.get(), in.pending);
}

void open_input(Input& in, const std::string& name) {
  if (name.empty()) return;
  in.name = name;
  in.stream = stream_input(in.name, &in.is_pipe, &in.compression);
  in.open = true;
}

std::size_t list_length(const ACTLIST* l) {
  std::size_t n = 0;
  for (; l != nullptr; l = l->next.get()) ++n;
  return n;
}

// The plain evaluation runs when RESPRED_EVAL=plain: the benchmark times the
// fast evaluation against it on the same build.
bool use_plain_evaluation() {
  const char* e = std::getenv("RESPRED_EVAL");
  return e != nullptr && std::strcmp(e, "plain") == 0;
}

// Refuses, before the first sequence, what the run could only get wrong.
void check_ensemble(const SYNAPS_ZEL* first, const std::string& source) {
  if (first == nullptr) fatal("Error. No network read from %s\n", source.c_str());
  const int K = first->nper[first->nlay - 1];
  for (const SYNAPS_ZEL* net = first; net != nullptr; net = net->next.get()) {
    const char* f = net->filename.c_str();
    if (net->nlay < 2) fatal("Error. Network %s has %i layers; at least 2 are needed\n", f, net->nlay);
    // Such a network could only print NaN or saturated outputs: a damaged file.
    if (!net->all_finite) fatal("Error. Network %s has weights that are not finite numbers (NaN or infinity)\n", f);
    if (net->nwsize % 2 == 0) {
      fatal("Error. Network %s has an even window size %i; the window must hold an odd number of residues\n", f,
            net->nwsize);
    }
    if (net->nper[net->nlay - 1] != K) {
      fatal("Error. Network %s has %i outputs; the first network of the ensemble has %i\n", f,
            net->nper[net->nlay - 1], K);
    }
    if (net->alphain.size() != first->alphain.size()) {
      fatal("Error. Network %s has an input alphabet of %zu letters; the first network's has %zu\n", f,
            net->alphain.size(), first->alphain.size());
    }
    if (net->lsize >= 1 && p_maxsize <= 0) {
      fatal("Error. Network %s has size inputs (LSIZE %i), which need a positive -z (given %i)\n", f, net->lsize,
            p_maxsize);
    }
  }
  if (p_printclass && static_cast<int>(first->alphaout.size()) < K) {
    fatal("Error. Output alphabet %s of network %s has fewer letters than its %i outputs (-pc)\n",
          first->alphaout.c_str(), first->filename.c_str(), K);
  }
}

// Everything that lives for the whole run.
struct Run {
  std::unique_ptr<SYNAPS_ZEL> nets;
  std::vector<FastNet> fast;  // one per network; empty with the plain evaluation
  int K = 0;                  // output count of the first network
  int L = 0;                  // input-alphabet length of the first network
  Ranged<float> composition;
  RangedMatrix<float> act;
  Input prof, actin;
  long long nlines = 0;
  int nnets = 0;
  std::vector<float> outputs;  // rows of network outputs
  // Per residue of the current sequence, K values each: the weighted sums
  // of the outputs and of their squares.
  std::vector<float> sum, sq;
  std::string line;            // the prediction lines of a sequence
  // Per network: its encoded input block and that block laid out for the
  // fast kernels; kept from block to block and sequence to sequence.
  std::vector<std::vector<float>> inputs;
  std::vector<FastInput> laid_out;
};

// Residues encoded and evaluated together.
constexpr int kBlockRows = 128;

// How a network's working list is made from the blocks. Networks whose
// recipes are equal get equal lists, so the list is built once and shared.
struct ListRecipe {
  bool from_profile;
  float pfac;             // profile factor; 1 leaves the values as read
  bool paste;             // activity values appended to the profile values
  bool sparse;            // letters one-hot coded in front of the values
  std::string alphabet;   // the coding alphabet when sparse

  bool operator==(const ListRecipe& o) const {
    return from_profile == o.from_profile && std::memcmp(&pfac, &o.pfac, sizeof pfac) == 0 && paste == o.paste &&
           sparse == o.sparse && (!sparse || alphabet == o.alphabet);
  }
};

// A working list with its residue table.
struct WorkingList {
  ListRecipe recipe;
  std::unique_ptr<ACTLIST> owned;  // null when the block itself serves
  ACTLIST* head = nullptr;
  std::vector<ACTLIST*> table;
};

// One network made ready for a sequence: its working list and every value
// the window encoder needs.
struct Prepared {
  const SYNAPS_ZEL* net = nullptr;
  const FastNet* fast = nullptr;
  std::size_t list = 0;  // index of its working list
  int encode_ends = 0;
  float relsize = -99.0f;
  bool has_compo = false;
  bool all_letters_known = false;  // no letter of the list was missing from the alphabet
  int same_input_as = -1;    // an earlier network whose input vectors are identical
  Ranged<float> compo_vec;   // the composition as this network computed it
};

// Input vectors of two networks are identical when they come from the same
// list with the same encoding.
bool same_encoding(const Prepared& a, const Prepared& b) {
  const SYNAPS_ZEL& x = *a.net;
  const SYNAPS_ZEL& y = *b.net;
  return a.list == b.list && x.nper[0] == y.nper[0] && x.nwsize == y.nwsize && a.encode_ends == b.encode_ends &&
         std::memcmp(&a.relsize, &b.relsize, sizeof a.relsize) == 0 && (x.lenpos > 0) == (y.lenpos > 0) &&
         x.iholel == y.iholel && x.iholer == y.iholer && a.has_compo == b.has_compo &&
         (!a.has_compo || std::ranges::equal(a.compo_vec, b.compo_vec));
}

// Builds the working list that `recipe` describes, printing the lines that
// pasting and letter coding print.
std::unique_ptr<ACTLIST> build_list(const ListRecipe& recipe, const ACTLIST* prof, const ACTLIST* act) {
  std::unique_ptr<ACTLIST> w = actlist_cpy(recipe.from_profile ? prof : act);
  if (recipe.from_profile && !(recipe.pfac == 1.0f)) actmult(w.get(), recipe.pfac);
  if (recipe.paste) actlist_pastelist(w.get(), act);
  if (recipe.sparse) actlist_addsparse(w.get(), recipe.alphabet, p_imin, p_imax);
  return w;
}

// The line that pasting or letter coding prints, for a network that shares a
// list built for an earlier network.
void print_list_line(const ListRecipe& recipe, const ACTLIST* head, int N) {
  if (recipe.paste) outf("# Pasted %i elements on actlist %s\n", N, head->name.c_str());
  if (recipe.sparse) outf("# Add sparse for %i elements on actlist %s\n", N, head->name.c_str());
}

// Everything a network needs before its first residue, with every line it
// prints and every check, in the order of the chain.
Prepared prepare_network(Run& run, const SYNAPS_ZEL* net, const FastNet* fast, const ACTLIST* prof,
                         const ACTLIST* act, int N, std::vector<WorkingList>& lists,
                         const std::vector<Prepared>& earlier) {
  Prepared p;
  p.net = net;
  p.fast = fast;
  if (p_verbose) {
    outf("# PFAC %f\n", static_cast<double>(net->pfac));
    outf("# IACT %i\n", net->iact);
    outf("# IPROF %i\n", net->iprof);
    outf("# LCOMPO %i\n", net->lcompo);
    outf("# LENPOS %i\n", net->lenpos);
    outf("# LSIZE %i\n", net->lsize);
    outf("# NIALPH %i\n", net->nialph);
    outf("# IHOLEL %i IHOLER %i\n", net->iholel, net->iholer);
  }
  if (!prof && net->iprof == 3) fatal("Error. IPROF == 3 must have profile (-p option)\n");
  if (net->iprof == 1 && !act) fatal("Error. IPROF == 1 must have actfile (-a option)\n");
  if (net->iprof != 1 && net->iact > 0 && !act) fatal("Error. IACT == 1 must have actfile (-a option)\n");

  ListRecipe recipe;
  recipe.from_profile = prof != nullptr;
  recipe.pfac = prof != nullptr ? net->pfac : 1.0f;
  recipe.paste = prof != nullptr && act != nullptr;
  recipe.sparse = prof == nullptr && net->iprof == 1;
  if (recipe.sparse) recipe.alphabet = net->alphain;

  // The end units are decided before any activity values are pasted.
  if (prof) {
    p.encode_ends = prof->na != net->nialph ? 1 : 0;
  } else {
    p.encode_ends = static_cast<int>(net->alphain.size()) != net->nialph ? 1 : 0;
  }
  if (p_verbose) outf("# ENCODE ENDS %i\n", p.encode_ends);

  std::size_t found = lists.size();
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].recipe == recipe) found = i;
  }
  if (found == lists.size()) {
    WorkingList wl;
    wl.recipe = recipe;
    const bool unchanged = !(recipe.from_profile && !(recipe.pfac == 1.0f)) && !recipe.paste && !recipe.sparse;
    if (unchanged) {
      wl.head = const_cast<ACTLIST*>(recipe.from_profile ? prof : act);  // read, never written
    } else {
      wl.owned = build_list(recipe, prof, act);
      wl.head = wl.owned.get();
    }
    wl.table = actlist_table(N);
    int i = 0;
    for (ACTLIST* rec = wl.head; rec != nullptr && i < N; rec = rec->next.get()) wl.table[static_cast<std::size_t>(i++)] = rec;
    lists.push_back(std::move(wl));
  } else {
    print_list_line(recipe, lists[found].head, N);
  }
  p.list = found;
  const WorkingList& wl = lists[found];

  p.relsize = net->lsize >= 1 ? static_cast<float>(static_cast<double>(N) / static_cast<double>(p_maxsize)) : -99.0f;

  // A network with the same list and input alphabet as an earlier one that
  // knew every letter gets the same composition, and prints nothing for it.
  const Prepared* same_compo = nullptr;
  for (const Prepared& e : earlier) {
    if (e.has_compo && e.all_letters_known && e.list == found && e.net->alphain == net->alphain) same_compo = &e;
  }
  if (net->lcompo > 0 && same_compo != nullptr) {
    p.has_compo = true;
    p.all_letters_known = true;
    p.compo_vec = same_compo->compo_vec;
  } else if (net->lcompo > 0) {
    for (int i = 0; i < run.L; ++i) run.composition[i] = 0.0f;
    int count = 0;
    for (const ACTLIST* rec = wl.head; rec != nullptr; rec = rec->next.get()) {
      int i = strpos(net->alphain, rec->letter);
      if (i >= 0) {
        run.composition[i] += 1.0f;
        ++count;
      } else {
        outf("# Warning. Unknown letter %c %s Skip\n", rec->letter, net->alphain.c_str());
      }
    }
    if (run.L > 0) {
      if (count > 0) {
        for (int i = 0; i < run.L; ++i) {
          run.composition[i] = static_cast<float>(static_cast<double>(run.composition[i]) / static_cast<double>(count));
        }
      }
      if (p_verbose && net == run.nets.get()) {
        for (int i = 0; i < run.L; ++i) outf("COMP %i %f\n", i, static_cast<double>(run.composition[i]));
      }
    }
    p.has_compo = true;
    p.all_letters_known = count == N;
    p.compo_vec = run.composition;
  }

  // The input size is checked against the first residue that is evaluated.
  const int V = wl.head->na;
  bool any = false;
  for (const ACTLIST* rec : wl.table) any = any || rec->label != p_skipchar;
  if (any) {
    const int E = net->nwsize * (V + p.encode_ends) + (net->lcompo > 0 ? run.L : 0) + (net->lenpos > 0 ? 2 : 0) +
                  (net->lsize > 0 ? 2 : 0);
    if (net->nper[0] != E) fatal("Error. wrong synaps format %i %i\n", E, net->nper[0]);
  }
  return p;
}

// Encodes the residues `rows` for network `p` into consecutive rows of `buf`.
void encode_rows(const Run& run, const Prepared& p, const WorkingList& wl, int N, const std::vector<int>& rows,
                 std::vector<float>& buf) {
  const int ninp = p.net->nper[0];
  const int half = static_cast<int>(p.net->nwsize * 0.5);
  buf.resize(rows.size() * static_cast<std::size_t>(ninp));
  const std::span<ACTLIST* const> tab(wl.table);
  for (std::size_t b = 0; b < rows.size(); ++b) {
    std::span<float> row(buf.data() + b * static_cast<std::size_t>(ninp), static_cast<std::size_t>(ninp));
    act2zelinp_fill(row, tab, rows[b], half, N, p.has_compo ? &p.compo_vec : nullptr, p_imin, p_imax, p.relsize,
                    run.L, p.net->lenpos, p.encode_ends, p.net->iholel, p.net->iholer, p_showinp);
  }
}

// Evaluates the networks preps[first..] on every residue that is not skipped
// and adds their weighted outputs into `sum` and `sq`. Residues go through in
// blocks, every network on a block before the next block; a network whose
// input vectors equal an earlier network's reuses them. Each residue's sums
// still take the networks in chain order.
void evaluate_networks(Run& run, const std::vector<Prepared>& preps, std::size_t first,
                       const std::vector<WorkingList>& lists, int N) {
  const std::vector<ACTLIST*>& labels = lists[preps.back().list].table;
  std::vector<int> residues;
  for (int r = 0; r < N; ++r) {
    if (labels[static_cast<std::size_t>(r)]->label != p_skipchar) residues.push_back(r);
  }
  std::vector<std::vector<float>>& inputs = run.inputs;
  std::vector<FastInput>& laid_out = run.laid_out;
  if (inputs.size() < preps.size()) inputs.resize(preps.size());
  if (!run.fast.empty() && laid_out.size() < preps.size()) laid_out.resize(preps.size());
  std::vector<int> rows;

  auto run_block = [&](std::size_t n) {
    const Prepared& p = preps[n];
    const int reuse = static_cast<std::size_t>(p.same_input_as) >= first ? p.same_input_as : -1;
    const std::size_t src = reuse >= 0 ? static_cast<std::size_t>(reuse) : n;
    const int ninp = p.net->nper[0];
    const int count = static_cast<int>(rows.size());
    if (reuse < 0) {
      encode_rows(run, p, lists[p.list], N, rows, inputs[n]);
      if (p.fast != nullptr) laid_out[n].assign(inputs[n].data(), count, ninp, ninp);
    }
    const float* in = inputs[src].data();
    run.outputs.resize(rows.size() * static_cast<std::size_t>(run.K));
    if (p.fast != nullptr) {
      p.fast->evaluate(laid_out[src], run.outputs.data());
    } else {
      for (int b = 0; b < count; ++b) {
        evaluate_plain(*p.net, run.act, in + static_cast<std::size_t>(b) * ninp,
                       run.outputs.data() + static_cast<std::size_t>(b) * run.K);
      }
    }
    const float w = p.net->weight;
    for (int b = 0; b < count; ++b) {
      const float* y = run.outputs.data() + static_cast<std::size_t>(b) * run.K;
      const std::size_t at = static_cast<std::size_t>(rows[static_cast<std::size_t>(b)]) * static_cast<std::size_t>(run.K);
      float* srow = run.sum.data() + at;
      float* qrow = run.sq.data() + at;
      for (int o = 0; o < run.K; ++o) {
        srow[o] = srow[o] + y[o] * w;
        qrow[o] = qrow[o] + w * ((y[o] * y[o]) * w);
      }
    }
  };
  for (std::size_t start = 0; start < residues.size(); start += kBlockRows) {
    const std::size_t end = std::min(residues.size(), start + kBlockRows);
    rows.assign(residues.begin() + static_cast<std::ptrdiff_t>(start),
                residues.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t n = first; n < preps.size(); ++n) run_block(n);
  }
}

// Prints the prediction lines of one sequence and flushes.
void print_predictions(Run& run, const std::vector<ACTLIST*>& table, int N, float W) {
  const int K = run.K;
  const std::string& alphaout = run.nets->alphaout;
  std::string& out = run.line;
  out.clear();
  char num[kFixed6MaxLen];
  std::vector<float> sdev(static_cast<std::size_t>(K));
  for (int r = 0; r < N; ++r) {
    const ACTLIST* rec = table[static_cast<std::size_t>(r)];
    if (rec->label == p_skipchar) continue;
    float* sum = run.sum.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(K);
    float* sq = run.sq.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(K);
    for (int o = 0; o < K; ++o) {
      float mean = 0.0f;
      float second = 0.0f;
      if (W > 0.0f) {
        mean = sum[o] / W;
        second = sq[o] / W;
      }
      const float variance = second - mean * mean;
      sum[o] = mean;
      sq[o] = second;
      sdev[static_cast<std::size_t>(o)] = variance > 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(variance))) : 0.0f;
    }
    out += rec->label;
    out += ' ';
    out += rec->letter;
    out += ' ';
    out += rec->name;
    out += ' ';
    out += std::to_string(r + 1);
    out += ' ';
    for (int o = 0; o < K; ++o) {
      out.append(num, format_fixed6(sum[o], num));
      out += ' ';
      if (p_sdev != 0) {
        out += "Sdev= ";
        out.append(num, format_fixed6(sdev[static_cast<std::size_t>(o)], num));
        out += ' ';
      }
    }
    if (p_printclass) out += alphaout[static_cast<std::size_t>(listfmax(sum, K))];
    out += '\n';
  }
  out_write(out.data(), out.size());
  if (std::fflush(out_stream()) != 0 || std::ferror(out_stream())) {
    end_process(1, "Error. Cannot write to standard output\n", Channel::err);
  }
}

// One sequence: both blocks read, every network evaluated, the lines printed.
void process_sequence(Run& run) {
  std::unique_ptr<ACTLIST> prof, act;
  if (run.prof.open) prof = actlist_read(run.prof.stream.get(), run.prof.pending);
  if (run.actin.open) act = actlist_read(run.actin.stream.get(), run.actin.pending);
  if (!prof && !act) fatal("Error. No ACTLIST or PROFLIST elements read\n");

  const int N = static_cast<int>(list_length(prof ? prof.get() : act.get()));
  run.sum.assign(static_cast<std::size_t>(N) * static_cast<std::size_t>(run.K), 0.0f);
  run.sq.assign(run.sum.size(), 0.0f);

  std::vector<WorkingList> lists;
  std::vector<Prepared> preps;
  float W = 0.0f;
  int counter = 0;
  std::size_t index = 0;
  for (const SYNAPS_ZEL* net = run.nets.get(); net != nullptr; net = net->next.get(), ++index) {
    const FastNet* fast = run.fast.empty() ? nullptr : &run.fast[index];
    preps.push_back(prepare_network(run, net, fast, prof.get(), act.get(), N, lists, preps));
    Prepared& p = preps.back();
    for (std::size_t m = 0; m + 1 < preps.size() && p.same_input_as < 0; ++m) {
      if (preps[m].same_input_as < 0 && same_encoding(preps[m], p)) p.same_input_as = static_cast<int>(m);
    }
    // The encoder's printout of a network comes before the next network's lines.
    if (p_showinp) evaluate_networks(run, preps, preps.size() - 1, lists, N);
    ++counter;
    W += net->weight;
  }
  if (!p_showinp) evaluate_networks(run, preps, 0, lists, N);
  print_predictions(run, lists[preps.back().list].table, N, W);
  run.nlines += N;
  run.nnets = counter;
  for (WorkingList& wl : lists) actlist_free(wl.owned);
  actlist_free(prof);
  actlist_free(act);
}

void run_predictor(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  pparse(&argc, &args, param, 1, "synapslist/synapsfile");
  std::string source = args[1];

  Run run;
  if (p_synlist) {
    run.nets = synaps_zel_read_new(source);
  } else {
    run.nets = synaps_zel_read_file_new2(source);
    run.nets->filename = source;
  }
  check_ensemble(run.nets.get(), source);
  const SYNAPS_ZEL& first = *run.nets;
  for (int k = 0; k < first.nlay; ++k) outf("# Nlayer %i NNlay %i\n", k, first.nper[k]);
  outf("# Input alphabet %s\n", first.alphain.c_str());
  outf("# Output alphabet %s\n", first.alphaout.c_str());
  def_sepchars(" ");

  run.L = static_cast<int>(first.alphain.size());
  run.K = first.nper[first.nlay - 1];
  run.composition = fvector(0, run.L - 1);
  open_input(run.prof, p_proffile);
  open_input(run.actin, p_actfile);
  if (!run.prof.open && !run.actin.open) fatal("Error. Must specify either PROF or ACT input\n");

  int maxnlay = -99;
  int maxnper = -99;
  for (const SYNAPS_ZEL* net = run.nets.get(); net != nullptr; net = net->next.get()) {
    maxnlay = std::max(maxnlay, net->nlay);
    maxnper = std::max(maxnper, net->maxnper);
  }
  outf("# SYNNLAY %i MAXNPER %i\n", maxnlay, maxnper);
  run.act = fmatrix(0, maxnlay - 1, 0, maxnper);
  if (!use_plain_evaluation()) {
    for (const SYNAPS_ZEL* net = run.nets.get(); net != nullptr; net = net->next.get()) run.fast.emplace_back(*net);
  }

  read_ahead(run.prof);
  read_ahead(run.actin);
  while (run.prof.more && run.actin.more) {
    process_sequence(run);
    read_ahead(run.prof);
    read_ahead(run.actin);
  }

  if (run.prof.open) stream_close(run.prof.stream, run.prof.is_pipe, run.prof.name);
  if (run.actin.open) stream_close(run.actin.stream, run.actin.is_pipe, run.actin.name);
  outf("# Nlines %lli processed thorugh %i Neural Networks\n", run.nlines, run.nnets);  // sic
}

}  // namespace

int driver_main(int argc, char** argv) {
  try {
    run_predictor(argc, argv);
    std::fflush(out_stream());
    end_process(0);
  } catch (const ProcessExit& e) {
    return report_exit(e);
  } catch (const std::bad_alloc&) {  // an allocation that no module guards
    return report_out_of_memory();
  } catch (const std::length_error&) {
    return report_out_of_memory();
  }
}

#ifndef DRIVER_NO_MAIN
int main(int argc, char** argv) {
  // A closed standard output is reported as a write error, not a signal, so
  // the decompressors are still reaped.
  std::signal(SIGPIPE, SIG_IGN);
  return driver_main(argc, argv);
}
#endif
