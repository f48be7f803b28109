#include "driver.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actutils.h"
#include "alloc.h"
#include "ensemble.h"
#include "fastnet.h"
#include "fatal.h"
#include "messages.h"
#include "nnutils.h"
#include "numfmt.h"
#include "pipeline.h"
#include "progress.h"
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

// ---------------------------------------------------------------------------
// Run options

// Every value a run takes from its command line and environment, read once
// after parsing. Nothing below reads the option variables.
struct RunOptions {
  bool sdev = false;        // -sdev: the deviation after every mean
  bool verbose = false;     // -v
  bool printclass = false;  // -pc
  int showinp = 0;          // -showinp: print every input vector
  float imin = 0.0f;        // -imin, -imax: the input encoding's low and high values
  float imax = 1.0f;
  int maxsize = 1000;       // -z
  char skipchar = '-';      // -s
  std::string proffile;     // -p, empty for none
  std::string actfile;      // -a, empty for none
  bool plain = false;       // RESPRED_EVAL=plain: the reference evaluation
  bool share = true;        // RESPRED_SHARING=off: every network prepares its own input
  int threads = 1;          // RESPRED_THREADS, else the cores the process may run on
  bool tiny_pipeline = false;  // RESPRED_TEST_PIPELINE=tiny: one sequence in flight, blocks of 3 residues
};

// "on" (or unset) lets networks with equal recipes share their working
// lists, input blocks and compositions; "off" makes every network prepare
// and encode its own input, the simplest path, which prints the same bytes.
bool sharing_wanted() {
  const char* e = std::getenv("RESPRED_SHARING");
  if (e == nullptr || *e == '\0' || std::strcmp(e, "on") == 0) return true;
  if (std::strcmp(e, "off") == 0) return false;
  fatal("Error. RESPRED_SHARING must be on or off, not %s\n", e);
}

// More threads than this is a mistake, not a machine.
constexpr int kMaxThreads = 1024;

// The cores this process may run on, at least 1.
int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n >= 1 ? static_cast<int>(std::min<long>(n, kMaxThreads)) : 1;
}

// RESPRED_THREADS: how many threads evaluate; unset (or empty), one per core
// the process may run on. 1 is the single-threaded run.
int threads_wanted() {
  const char* e = std::getenv("RESPRED_THREADS");
  if (e == nullptr || *e == '\0') return std::min(usable_cores(), kMaxThreads);
  int n = 0;
  const char* p = e;
  for (; *p >= '0' && *p <= '9' && n <= kMaxThreads; ++p) n = n * 10 + (*p - '0');
  if (*p != '\0' || n < 1 || n > kMaxThreads) {
    fatal("Error. RESPRED_THREADS must be a number from 1 to %i, not %s\n", kMaxThreads, e);
  }
  return n;
}

// RESPRED_TEST_PIPELINE=tiny, set only by the tests: one sequence in flight
// and blocks of three residues, so that every hand-off between the threads
// happens many times.
bool tiny_pipeline_wanted() {
  const char* e = std::getenv("RESPRED_TEST_PIPELINE");
  return e != nullptr && std::strcmp(e, "tiny") == 0;
}

RunOptions read_run_options() {
  RunOptions o;
  o.sdev = p_sdev != 0;
  o.verbose = p_verbose != 0;
  o.printclass = p_printclass != 0;
  o.showinp = p_showinp;
  o.imin = p_imin;
  o.imax = p_imax;
  o.maxsize = p_maxsize;
  o.skipchar = p_skipchar;
  o.proffile = p_proffile;
  o.actfile = p_actfile;
  const char* e = std::getenv("RESPRED_EVAL");
  o.plain = e != nullptr && std::strcmp(e, "plain") == 0;
  o.share = sharing_wanted();
  o.threads = threads_wanted();
  o.tiny_pipeline = tiny_pipeline_wanted();
  return o;
}

// ---------------------------------------------------------------------------
// Inputs

std::size_t list_length(const ACTLIST* l) {
  std::size_t n = 0;
  for (; l != nullptr; l = l->next.get()) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Networks

// One network, or the ensemble a list names. "$" references in `source`
// are expanded in place.
std::unique_ptr<SYNAPS_ZEL> load_networks(std::string& source, bool is_list) {
  if (is_list) return synaps_zel_read_new(source);
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file_new2(source);
  net->filename = source;
  return net;
}

// Refuses, before the first sequence, what the run could only get wrong.
void check_network(const SYNAPS_ZEL& net, const SYNAPS_ZEL& first, const RunOptions& opt) {
  const char* f = net.filename.c_str();
  if (net.nlay < 2) fatal("Error. Network %s has %i layers; at least 2 are needed\n", f, net.nlay);
  // Such a network could only print NaN or saturated outputs: a damaged file.
  if (!net.all_finite) fatal("Error. Network %s has weights that are not finite numbers (NaN or infinity)\n", f);
  if (net.nwsize < 1) {
    fatal("Error. Network %s has a window size %i below 1; the window must hold an odd number of residues\n", f,
          net.nwsize);
  }
  if (net.nwsize % 2 == 0) {
    fatal("Error. Network %s has an even window size %i; the window must hold an odd number of residues\n", f,
          net.nwsize);
  }
  const int K = first.nper[first.nlay - 1];
  if (net.nper[net.nlay - 1] != K) {
    fatal("Error. Network %s has %i outputs; the first network of the ensemble has %i\n", f, net.nper[net.nlay - 1],
          K);
  }
  if (net.alphain.size() != first.alphain.size()) {
    fatal("Error. Network %s has an input alphabet of %zu letters; the first network's has %zu\n", f,
          net.alphain.size(), first.alphain.size());
  }
  if (net.lsize >= 1 && opt.maxsize <= 0) {
    fatal("Error. Network %s has size inputs (LSIZE %i), which need a positive -z (given %i)\n", f, net.lsize,
          opt.maxsize);
  }
}

void check_ensemble(const SYNAPS_ZEL* first, const std::string& source, const RunOptions& opt) {
  if (first == nullptr) fatal("Error. No network read from %s\n", source.c_str());
  for (const SYNAPS_ZEL* net = first; net != nullptr; net = net->next.get()) check_network(*net, *first, opt);
  const int K = first->nper[first->nlay - 1];
  if (opt.printclass && static_cast<int>(first->alphaout.size()) < K) {
    fatal("Error. Output alphabet %s of network %s has fewer letters than its %i outputs (-pc)\n",
          first->alphaout.c_str(), first->filename.c_str(), K);
  }
}

void print_network_summary(const SYNAPS_ZEL& first) {
  for (int k = 0; k < first.nlay; ++k) outf("# Nlayer %i NNlay %i\n", k, first.nper[k]);
  outf("# Input alphabet %s\n", first.alphain.c_str());
  outf("# Output alphabet %s\n", first.alphaout.c_str());
}

// ---------------------------------------------------------------------------
// The run

// What one thread needs to evaluate networks, kept from block to block and
// sequence to sequence: its own copies of the networks (sharing the packed
// weights; the kernels keep their working space in them) and its buffers.
struct Worker {
  bool ready = false;
  std::vector<FastNet> fast;  // one per network; empty with the plain evaluation
  RangedMatrix<float> act;    // the plain evaluation's activations
  Ranged<float> composition;  // a working list's letter composition
  // Per network: its encoded input block and that block laid out for the
  // fast kernels.
  std::vector<std::vector<float>> inputs;
  std::vector<FastInput> laid_out;
  std::vector<float> outputs;  // rows of network outputs
};

// Residues encoded and evaluated together.
constexpr int kBlockRows = 128;

// The blocks of one sequence as read: the profile, the activity block, or
// both (null when that input is not given).
struct Blocks {
  const ACTLIST* prof = nullptr;
  const ACTLIST* act = nullptr;
  int N = 0;  // residues
};

// How a network's working list is made from the blocks. The source is the
// profile when one is given, else the activity block, and activity values
// are pasted after the profile values when both are given: both are the same
// for every network of a run, so a recipe holds only what differs.
struct ListRecipe {
  float pfac = 1.0f;     // profile factor (always 1 without a profile)
  std::string sparse;    // the alphabet whose letters are one-hot coded in
                         // front of the values; empty for none (an input
                         // alphabet is never empty)

  bool operator==(const ListRecipe& o) const {
    return std::memcmp(&pfac, &o.pfac, sizeof pfac) == 0 && sparse == o.sparse;
  }
};

ListRecipe recipe_for(const SYNAPS_ZEL& net, const Blocks& in) {
  ListRecipe r;
  if (in.prof != nullptr) r.pfac = net.pfac;
  if (in.prof == nullptr && net.iprof == 1) r.sparse = net.alphain;
  return r;
}

// A working list with its residue table. Every working list of a sequence is
// a copy of the same block: the same letters in the same order.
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
  std::size_t list = 0;  // index of its working list
  int encode_ends = 0;
  float relsize = -99.0f;
  bool has_compo = false;
  bool compo_reusable = false;  // computed here, and every letter was in the alphabet
  int same_input_as = -1;       // an earlier network whose input vectors are identical
  Ranged<float> compo_vec;      // the composition as this network computed it
};

// One sequence from its reading to its output.
struct Sequence : OrderedItem {
  std::unique_ptr<ACTLIST> prof, act;  // as read; null when that input is not given
  Blocks in;
  std::vector<WorkingList> lists;
  std::vector<Prepared> preps;  // one per network, in chain order
  float W = 0.0f;               // the sum of the networks' weights
  int nnets = 0;
  // Per residue, K values each: the weighted sums of the outputs and of
  // their squares; once a residue's line is formatted, its means and
  // deviations.
  std::vector<float> sum, sq;
  std::vector<int> residues;  // the residues evaluated (not skipped), in order
  // Per network that encodes its own input: its residues' units laid out
  // once for the sequence (read-only while the blocks are evaluated).
  std::vector<WindowEncoder> encoders;
  // Pipelined runs: the lines up to the predictions, and the prediction
  // lines of each block of residues.
  StringSink lines;
  std::vector<TextBuffer> text;
};

// Everything that lives for the whole run.
struct Run {
  RunOptions opt;
  std::unique_ptr<SYNAPS_ZEL> nets;
  int K = 0;  // output count of the first network
  int L = 0;  // input-alphabet length of the first network
  int maxnlay = 0;
  int maxnper = 0;
  ActlistInput prof, actin;
  long long nlines = 0;
  int nnets = 0;
  // Every network packed once; each worker evaluates copies of them (the
  // packed weights shared, the working space its own). Empty with the plain
  // evaluation.
  std::vector<FastNet> networks;
  Worker serial;     // the single-threaded run's (given to the first thread of a pipelined run)
  Sequence current;  // the single-threaded run's sequence
  TextBuffer line;   // the prediction lines of a sequence
  // The progress line on a terminal; cleared before each sequence's output
  // when standard output is the same kind of terminal.
  std::optional<Progress> progress;
  bool output_is_terminal = false;
};

// The worker's own copies of the run's networks. A worker without them would
// fall back to the plain evaluation: the same output, many times slower, so
// it is refused.
void copy_networks(const Run& run, Worker& w) {
  w.fast = std::vector<FastNet>(run.networks.begin(), run.networks.end());
  std::size_t nets = 0;
  for (const SYNAPS_ZEL* net = run.nets.get(); net != nullptr; net = net->next.get()) ++nets;
  if (!run.opt.plain && w.fast.size() != nets) fatal("Error. %zu of %zu networks packed for a thread\n", w.fast.size(), nets);
}

// Gives a worker its networks and buffers on first use.
void make_ready(const Run& run, Worker& w) {
  if (w.ready) return;
  w.act = fmatrix(0, run.maxnlay - 1, 0, run.maxnper);
  w.composition = fvector(0, run.L - 1);
  copy_networks(run, w);
  w.ready = true;
}

// Input vectors of two networks are identical when every argument of the
// window encoder is: the list, the window, the end units, the size, position
// and composition units and the hole. (The input count follows from these.)
bool same_encoding(const Prepared& a, const Prepared& b) {
  const SYNAPS_ZEL& x = *a.net;
  const SYNAPS_ZEL& y = *b.net;
  return a.list == b.list && x.nwsize == y.nwsize && a.encode_ends == b.encode_ends &&
         std::memcmp(&a.relsize, &b.relsize, sizeof a.relsize) == 0 && (x.lenpos > 0) == (y.lenpos > 0) &&
         x.iholel == y.iholel && x.iholer == y.iholer && a.has_compo == b.has_compo &&
         (!a.has_compo || std::ranges::equal(a.compo_vec, b.compo_vec));
}

// Builds the working list that `recipe` describes, printing the lines that
// pasting and letter coding print.
std::unique_ptr<ACTLIST> build_list(const ListRecipe& recipe, const Blocks& in, const RunOptions& opt,
                                    MessageSink& msg) {
  std::unique_ptr<ACTLIST> w = actlist_cpy(in.prof != nullptr ? in.prof : in.act);
  if (in.prof != nullptr && !(recipe.pfac == 1.0f)) actmult(w.get(), recipe.pfac);
  if (in.prof != nullptr && in.act != nullptr) actlist_pastelist(w.get(), in.act, msg);
  if (!recipe.sparse.empty()) actlist_addsparse(w.get(), recipe.sparse, opt.imin, opt.imax, msg);
  return w;
}

// The line that pasting or letter coding prints, for a network that shares a
// list built for an earlier network.
void print_list_line(const ListRecipe& recipe, const Blocks& in, const ACTLIST* head, MessageSink& msg) {
  if (in.prof != nullptr && in.act != nullptr) msg.print("# Pasted %i elements on actlist %s\n", in.N, head->name.c_str());
  if (!recipe.sparse.empty()) msg.print("# Add sparse for %i elements on actlist %s\n", in.N, head->name.c_str());
}

WorkingList make_working_list(const ListRecipe& recipe, const Blocks& in, const RunOptions& opt, MessageSink& msg) {
  WorkingList wl;
  wl.recipe = recipe;
  const bool unchanged = !(in.prof != nullptr && !(recipe.pfac == 1.0f)) && !(in.prof != nullptr && in.act != nullptr) &&
                         recipe.sparse.empty();
  if (unchanged) {
    wl.head = const_cast<ACTLIST*>(in.prof != nullptr ? in.prof : in.act);  // read, never written
  } else {
    wl.owned = build_list(recipe, in, opt, msg);
    wl.head = wl.owned.get();
  }
  wl.table = actlist_table(in.N);
  int i = 0;
  for (ACTLIST* rec = wl.head; rec != nullptr && i < in.N; rec = rec->next.get()) {
    wl.table[static_cast<std::size_t>(i++)] = rec;
  }
  return wl;
}

// The index of the working list for `recipe`: an equal one made for an
// earlier network (when sharing), or a new one.
std::size_t working_list_for(const ListRecipe& recipe, const Blocks& in, const RunOptions& opt,
                             std::vector<WorkingList>& lists, MessageSink& msg) {
  if (opt.share) {
    for (std::size_t i = 0; i < lists.size(); ++i) {
      if (lists[i].recipe == recipe) {
        print_list_line(recipe, in, lists[i].head, msg);
        return i;
      }
    }
  }
  lists.push_back(make_working_list(recipe, in, opt, msg));
  return lists.size() - 1;
}

void print_network_fields(const SYNAPS_ZEL& net, MessageSink& msg) {
  msg.print("# PFAC %f\n", static_cast<double>(net.pfac));
  msg.print("# IACT %i\n", net.iact);
  msg.print("# IPROF %i\n", net.iprof);
  msg.print("# LCOMPO %i\n", net.lcompo);
  msg.print("# LENPOS %i\n", net.lenpos);
  msg.print("# LSIZE %i\n", net.lsize);
  msg.print("# NIALPH %i\n", net.nialph);
  msg.print("# IHOLEL %i IHOLER %i\n", net.iholel, net.iholer);
}

void check_inputs_given(const SYNAPS_ZEL& net, const Blocks& in) {
  if (!in.prof && net.iprof == 3) fatal("Error. IPROF == 3 must have profile (-p option)\n");
  if (net.iprof == 1 && !in.act) fatal("Error. IPROF == 1 must have actfile (-a option)\n");
  if (net.iprof != 1 && net.iact > 0 && !in.act) fatal("Error. IACT == 1 must have actfile (-a option)\n");
}

// The end units are decided before any activity values are pasted.
int end_units(const SYNAPS_ZEL& net, const Blocks& in) {
  const int na = in.prof != nullptr ? in.prof->na : static_cast<int>(net.alphain.size());
  return na != net.nialph ? 1 : 0;
}

// The letter composition of the working list over the network's input
// alphabet, into the worker's composition, warning about each unknown
// letter. Returns the number of letters found in the alphabet.
int count_composition(const Run& run, Worker& w, const SYNAPS_ZEL& net, const WorkingList& wl, MessageSink& msg) {
  for (int i = 0; i < run.L; ++i) w.composition[i] = 0.0f;
  int count = 0;
  for (const ACTLIST* rec = wl.head; rec != nullptr; rec = rec->next.get()) {
    const int i = strpos(net.alphain, rec->letter);
    if (i >= 0) {
      w.composition[i] += 1.0f;
      ++count;
    } else {
      msg.print("# Warning. Unknown letter %c %s Skip\n", rec->letter, net.alphain.c_str());
    }
  }
  if (run.L > 0 && count > 0) {
    for (int i = 0; i < run.L; ++i) {
      w.composition[i] = static_cast<float>(static_cast<double>(w.composition[i]) / static_cast<double>(count));
    }
  }
  return count;
}

// The composition inputs of network `p`. A network with the same input
// alphabet as an earlier one that knew every letter gets that composition
// and prints nothing for it (every working list has the same letters).
void set_composition(const Run& run, Worker& w, Prepared& p, const WorkingList& wl, int N,
                     const std::vector<Prepared>& earlier, MessageSink& msg) {
  const SYNAPS_ZEL& net = *p.net;
  if (net.lcompo <= 0) return;
  p.has_compo = true;
  if (run.opt.share) {
    for (const Prepared& e : earlier) {
      if (e.compo_reusable && e.net->alphain == net.alphain) {
        p.compo_reusable = true;
        p.compo_vec = e.compo_vec;
        return;
      }
    }
  }
  const int count = count_composition(run, w, net, wl, msg);
  if (run.L > 0 && run.opt.verbose && &net == run.nets.get()) {
    for (int i = 0; i < run.L; ++i) msg.print("COMP %i %f\n", i, static_cast<double>(w.composition[i]));
  }
  p.compo_reusable = count == N;
  p.compo_vec = w.composition;
}

// The input count the window encoder fills, from header fields that a file
// may set to anything: formed in 64 bits.
long long encoded_inputs(const Run& run, const Prepared& p, int values) {
  const SYNAPS_ZEL& net = *p.net;
  return static_cast<long long>(net.nwsize) * (static_cast<long long>(values) + p.encode_ends) +
         (net.lcompo > 0 ? run.L : 0) + (net.lenpos > 0 ? 2 : 0) + (net.lsize > 0 ? 2 : 0);
}

// The input size is checked when at least one residue is evaluated.
void check_input_size(const Run& run, const Prepared& p, const WorkingList& wl) {
  bool any = false;
  for (const ACTLIST* rec : wl.table) any = any || rec->label != run.opt.skipchar;
  if (!any) return;
  const long long E = encoded_inputs(run, p, wl.head->na);
  if (p.net->nper[0] != E) fatal("Error. wrong synaps format %lli %i\n", E, p.net->nper[0]);
}

// Everything a network needs before its first residue, with every line it
// prints and every check, in the order of the chain.
Prepared prepare_network(const Run& run, Worker& w, const SYNAPS_ZEL* net, const Blocks& in,
                         std::vector<WorkingList>& lists, const std::vector<Prepared>& earlier, MessageSink& msg) {
  Prepared p;
  p.net = net;
  if (run.opt.verbose) print_network_fields(*net, msg);
  check_inputs_given(*net, in);
  const ListRecipe recipe = recipe_for(*net, in);
  p.encode_ends = end_units(*net, in);
  if (run.opt.verbose) msg.print("# ENCODE ENDS %i\n", p.encode_ends);
  p.list = working_list_for(recipe, in, run.opt, lists, msg);
  const WorkingList& wl = lists[p.list];
  if (net->lsize >= 1) p.relsize = static_cast<float>(static_cast<double>(in.N) / static_cast<double>(run.opt.maxsize));
  set_composition(run, w, p, wl, in.N, earlier, msg);
  check_input_size(run, p, wl);
  return p;
}

// The window layout of network `p`.
WindowLayout window_layout(const Run& run, const Prepared& p) {
  const RunOptions& o = run.opt;
  return WindowLayout{.half_window = static_cast<int>(p.net->nwsize * 0.5),
                      .low = o.imin,
                      .high = o.imax,
                      .encode_ends = p.encode_ends,
                      .iholel = p.net->iholel,
                      .iholer = p.net->iholer,
                      .lenpos = p.net->lenpos,
                      .relsize = p.relsize,
                      .composition = p.has_compo ? &p.compo_vec : nullptr,
                      .ncompo = run.L,
                      .showinp = o.showinp};
}

// Encodes the residues `rows` for network `p` into consecutive rows of `buf`
// with the encoder prepared for it.
void encode_rows(const Prepared& p, const WindowEncoder& encoder, std::span<const int> rows, std::vector<float>& buf,
                 MessageSink& msg) {
  const int ninp = p.net->nper[0];
  buf.resize(rows.size() * static_cast<std::size_t>(ninp));
  for (std::size_t b = 0; b < rows.size(); ++b) {
    std::span<float> row(buf.data() + b * static_cast<std::size_t>(ninp), static_cast<std::size_t>(ninp));
    encoder.fill(row, rows[b], msg);
  }
}

// Lays out the consecutive residues `rows` for the kernels as windows over
// the encoder's units, with the units after the window encoded into `tails`.
void lay_out_windows(const WindowEncoder& encoder, std::span<const int> rows, int ninp, std::vector<float>& tails,
                     FastInput& laid_out) {
  const int window = encoder.window_values(ninp);
  const std::size_t ntail = static_cast<std::size_t>(ninp - window);
  tails.resize(rows.size() * ntail);
  for (std::size_t b = 0; b < rows.size(); ++b) encoder.fill_tail(std::span<float>(tails.data() + b * ntail, ntail), rows[b]);
  laid_out.assign_windows(encoder.units(), encoder.width(), encoder.start(rows.front()), window, tails,
                          static_cast<int>(rows.size()), ninp);
}

// Adds one block's outputs of a network, times its weight, into the sums of
// the residues `rows`.
void accumulate(const Run& run, const Worker& w, Sequence& seq, float weight, std::span<const int> rows) {
  ensemble_add_rows(seq.sum.data(), seq.sq.data(), w.outputs.data(), rows, static_cast<std::size_t>(run.K), weight);
}

// Network n of the sequence on the residues `rows`: encoded (unless an
// earlier network of this pass has the same input vectors), evaluated,
// accumulated.
void evaluate_block(const Run& run, Worker& w, Sequence& seq, std::size_t n, std::size_t first,
                    std::span<const int> rows, MessageSink& msg) {
  const Prepared& p = seq.preps[n];
  const FastNet* fast = w.fast.empty() ? nullptr : &w.fast[n];
  const int reuse = static_cast<std::size_t>(p.same_input_as) >= first ? p.same_input_as : -1;
  const std::size_t src = reuse >= 0 ? static_cast<std::size_t>(reuse) : n;
  const int ninp = p.net->nper[0];
  const int count = static_cast<int>(rows.size());
  if (reuse < 0) {
    const WindowEncoder& encoder = seq.encoders[n];
    if (fast != nullptr && encoder.copies() && !rows.empty() && rows.back() - rows.front() == count - 1) {
      lay_out_windows(encoder, rows, ninp, w.inputs[n], w.laid_out[n]);
    } else {
      encode_rows(p, encoder, rows, w.inputs[n], msg);
      if (fast != nullptr) w.laid_out[n].assign(w.inputs[n].data(), count, ninp, ninp);
    }
  }
  w.outputs.resize(rows.size() * static_cast<std::size_t>(run.K));
  if (fast != nullptr) {
    fast->evaluate(w.laid_out[src], w.outputs.data());
  } else {
    const float* in = w.inputs[src].data();
    for (int b = 0; b < count; ++b) {
      evaluate_plain(*p.net, w.act, in + static_cast<std::size_t>(b) * ninp,
                     w.outputs.data() + static_cast<std::size_t>(b) * run.K);
    }
  }
  accumulate(run, w, seq, p.net->weight, rows);
}

// The networks preps[first..] on the residues `rows`, each in chain order.
void evaluate_rows(const Run& run, Worker& w, Sequence& seq, std::size_t first, std::span<const int> rows,
                   MessageSink& msg) {
  if (w.inputs.size() < seq.preps.size()) w.inputs.resize(seq.preps.size());
  if (!w.fast.empty() && w.laid_out.size() < seq.preps.size()) w.laid_out.resize(seq.preps.size());
  for (std::size_t n = first; n < seq.preps.size(); ++n) evaluate_block(run, w, seq, n, first, rows, msg);
}

// The residues of the sequence that are not skipped, in order.
void find_residues(const Run& run, Sequence& seq) {
  const std::vector<ACTLIST*>& labels = seq.lists[seq.preps.back().list].table;
  seq.residues.clear();
  for (int r = 0; r < seq.in.N; ++r) {
    if (labels[static_cast<std::size_t>(r)]->label != run.opt.skipchar) seq.residues.push_back(r);
  }
}

// The residues `residues[b * rows ..]` of block b (blocks of `rows` residues).
std::span<const int> block_of(const Sequence& seq, std::size_t b, int rows) {
  const std::size_t start = b * static_cast<std::size_t>(rows);
  const std::size_t end = std::min(seq.residues.size(), start + static_cast<std::size_t>(rows));
  return std::span<const int>(seq.residues).subspan(start, end - start);
}

// The encoders of the networks preps[first..] that encode their own input.
void prepare_encoders(const Run& run, Sequence& seq, std::size_t first) {
  const std::vector<Prepared>& preps = seq.preps;
  if (seq.encoders.size() < preps.size()) seq.encoders.resize(preps.size());
  for (std::size_t n = first; n < preps.size(); ++n) {
    if (preps[n].same_input_as < 0 || static_cast<std::size_t>(preps[n].same_input_as) < first) {
      seq.encoders[n].prepare(seq.lists[preps[n].list].table, seq.in.N, window_layout(run, preps[n]));
    }
  }
}

std::size_t block_count(const Sequence& seq, int rows) {
  return (seq.residues.size() + static_cast<std::size_t>(rows) - 1) / static_cast<std::size_t>(rows);
}

// Evaluates the networks preps[first..] on every residue that is not skipped
// and adds their weighted outputs into `sum` and `sq`. Residues go through in
// blocks, every network on a block before the next block. Each residue's
// sums still take the networks in chain order.
void evaluate_networks(const Run& run, Worker& w, Sequence& seq, std::size_t first, MessageSink& msg) {
  find_residues(run, seq);
  prepare_encoders(run, seq, first);
  for (std::size_t b = 0; b < block_count(seq, kBlockRows); ++b) {
    evaluate_rows(run, w, seq, first, block_of(seq, b, kBlockRows), msg);
  }
}

// Appends the prediction line of residue r (numbered from 1) to `out`.
void append_prediction(TextBuffer& out, const ACTLIST& rec, int r, const float* mean, const float* sdev, int K,
                       const RunOptions& opt, const std::string& alphaout) {
  const std::size_t n = static_cast<std::size_t>(K);
  append_prediction_line(out, {.label = rec.label,
                               .letter = rec.letter,
                               .name = rec.name,
                               .number = r + 1,
                               .mean = std::span<const float>(mean, n),
                               .sdev = opt.sdev ? std::span<const float>(sdev, n) : std::span<const float>(),
                               .with_class = opt.printclass,
                               .klass = opt.printclass ? alphaout[static_cast<std::size_t>(listfmax(mean, K))] : '?'});
}

// Appends the prediction lines of the residues `rows` to `out`. Their sums
// become the means (in `sum`) and the deviations (in `sq`).
void format_rows(const Run& run, Sequence& seq, std::span<const int> rows, TextBuffer& out) {
  const std::size_t K = static_cast<std::size_t>(run.K);
  const std::vector<ACTLIST*>& table = seq.lists[seq.preps.back().list].table;
  ensemble_finish_rows(seq.sum.data(), seq.sq.data(), rows, K, seq.W);
  // Room for a block's lines at once (a sequence's records usually share one
  // name), so that a block's text is not copied as it grows.
  if (!rows.empty()) {
    const std::size_t name = table[static_cast<std::size_t>(rows.front())]->name.size();
    out.reserve(std::min<std::size_t>(rows.size(), kBlockRows) * prediction_line_room(name, K));
  }
  for (const int r : rows) {
    const std::size_t at = static_cast<std::size_t>(r) * K;
    append_prediction(out, *table[static_cast<std::size_t>(r)], r, seq.sum.data() + at, seq.sq.data() + at, run.K,
                      run.opt, run.nets->alphaout);
  }
}

// Writes the texts after what standard output holds, and flushes it: in one
// write call where the system takes it so. A failed write ends the run.
void write_output(std::span<const std::string_view> texts) {
  if (!write_texts(out_stream(), texts)) end_process(1, "Error. Cannot write to standard output\n", Channel::err);
}

// Every network of the chain prepared for one sequence, in chain order,
// with the networks whose input vectors equal an earlier network's noted.
// With -showinp each network is evaluated as soon as it is prepared, so the
// encoder's printout of a network comes before the next network's lines.
void prepare_all(const Run& run, Worker& w, Sequence& seq, MessageSink& msg) {
  float W = 0.0f;
  std::size_t index = 0;
  std::vector<Prepared>& preps = seq.preps;
  for (const SYNAPS_ZEL* net = run.nets.get(); net != nullptr; net = net->next.get(), ++index) {
    preps.push_back(prepare_network(run, w, net, seq.in, seq.lists, preps, msg));
    Prepared& p = preps.back();
    for (std::size_t m = 0; run.opt.share && m + 1 < preps.size() && p.same_input_as < 0; ++m) {
      if (preps[m].same_input_as < 0 && same_encoding(preps[m], p)) p.same_input_as = static_cast<int>(m);
    }
    if (run.opt.showinp) evaluate_networks(run, w, seq, preps.size() - 1, msg);
    W += net->weight;
  }
  seq.nnets = static_cast<int>(index);
  seq.W = W;
}

// Sets up the sequence's blocks and sums once both blocks are read.
void start_sequence(Sequence& seq) {
  if (!seq.prof && !seq.act) fatal("Error. No ACTLIST or PROFLIST elements read\n");
  const ACTLIST* list = seq.prof ? seq.prof.get() : seq.act.get();
  seq.in = Blocks{seq.prof.get(), seq.act.get(), static_cast<int>(list_length(list))};
}

void clear_sums(const Run& run, Sequence& seq) {
  seq.sum.assign(static_cast<std::size_t>(seq.in.N) * static_cast<std::size_t>(run.K), 0.0f);
  seq.sq.assign(seq.sum.size(), 0.0f);
}

// One sequence of the single-threaded run: both blocks read, every network
// evaluated, the lines printed.
void process_sequence(Run& run) {
  if (run.progress && run.output_is_terminal) run.progress->clear();
  Sequence& seq = run.current;
  // The sequence's lines before its predictions are kept and written with
  // them in one call; on an error, before its message. The input printout
  // of -showinp, as long as the sequence's input vectors, goes out as it
  // is made.
  MessageSink& msg = run.opt.showinp ? stdout_sink() : static_cast<MessageSink&>(seq.lines);
  seq.lines.clear();
  try {
    seq.prof = run.prof.read(msg);
    seq.act = run.actin.read(msg);
    start_sequence(seq);
    clear_sums(run, seq);
    prepare_all(run, run.serial, seq, msg);
    run.nnets = seq.nnets;
    if (!run.opt.showinp) evaluate_networks(run, run.serial, seq, 0, msg);
  } catch (...) {
    out_write(seq.lines.str().data(), seq.lines.str().size());
    throw;
  }
  find_residues(run, seq);
  run.line.clear();
  format_rows(run, seq, seq.residues, run.line);
  const std::string_view texts[] = {seq.lines.str(), run.line.view()};
  write_output(texts);
  run.nlines += seq.in.N;
  if (run.progress) run.progress->sequence_done(seq.in.N);
  for (WorkingList& wl : seq.lists) actlist_free(wl.owned);
  seq.lists.clear();
  seq.preps.clear();
  actlist_free(seq.prof);
  actlist_free(seq.act);
}

// ---------------------------------------------------------------------------
// The pipelined run
//
// This thread reads the sequences and writes their output, both in input
// order; the pool's threads prepare, evaluate and format them. A sequence's
// blocks of residues are tasks of their own, so a long sequence spreads over
// the threads too (a residue's sums still take the networks in chain order).
// Each sequence collects its lines in its own buffers, and an error is kept
// with the sequence and raised when the sequence's turn to be written comes,
// after the lines it printed before the error: the output is that of the
// single-threaded run, byte for byte, whatever the number of threads.

struct Pipelined {
  Run& run;
  TaskPool& pool;
  std::vector<Worker>& workers;
  int block_rows;
};

// Block b of the sequence through every network, and its prediction lines.
// Nothing prints here (only -showinp's printout would, and with it the
// sequence is evaluated while it is prepared).
void evaluate_part(const Pipelined& pl, Worker& w, Sequence& seq, std::size_t b) {
  make_ready(pl.run, w);
  const std::span<const int> rows = block_of(seq, b, pl.block_rows);
  evaluate_rows(pl.run, w, seq, 0, rows, null_sink());
  format_rows(pl.run, seq, rows, seq.text[b]);
}

// The networks prepared for the sequence, then its blocks given out to the
// pool, the first evaluated here.
void prepare_sequence(const Pipelined& pl, Worker& w, Sequence& seq) {
  const Run& run = pl.run;
  make_ready(run, w);
  clear_sums(run, seq);
  prepare_all(run, w, seq, seq.lines);
  find_residues(run, seq);
  if (run.opt.showinp) {  // evaluated already, each network as it was prepared
    seq.text.resize(1);
    format_rows(run, seq, seq.residues, seq.text[0]);
    return;
  }
  prepare_encoders(run, seq, 0);
  const std::size_t blocks = block_count(seq, pl.block_rows);
  seq.text.resize(blocks);
  for (std::size_t b = 1; b < blocks; ++b) {
    pl.pool.submit(seq, static_cast<int>(b),
                   [&pl, &seq, b](int worker) { evaluate_part(pl, pl.workers[static_cast<std::size_t>(worker)], seq, b); });
  }
  if (blocks > 0) evaluate_part(pl, w, seq, 0);
}

// Reads the next sequence and hands it to the pool; false at the end of the input.
bool read_sequence(const Pipelined& pl, Sequence& seq) {
  Run& run = pl.run;
  run.prof.read_ahead();
  run.actin.read_ahead();
  if (!(run.prof.more && run.actin.more)) return false;
  seq.prof = run.prof.read(seq.lines);
  seq.act = run.actin.read(seq.lines);
  start_sequence(seq);
  pl.pool.submit(seq, -1, [&pl, &seq](int worker) {
    prepare_sequence(pl, pl.workers[static_cast<std::size_t>(worker)], seq);
  });
  return true;
}

// Writes a finished sequence: its lines, then its error or its predictions.
void write_sequence(Run& run, Sequence& seq) {
  if (run.progress && run.output_is_terminal) run.progress->clear();
  const std::string& lines = seq.lines.str();
  if (seq.error) {
    out_write(lines.data(), lines.size());
    std::rethrow_exception(seq.error);
  }
  run.nnets = seq.nnets;
  std::vector<std::string_view> texts;
  texts.reserve(seq.text.size() + 1);
  texts.emplace_back(lines);
  for (const TextBuffer& t : seq.text) texts.push_back(t.view());
  write_output(texts);
  run.nlines += seq.in.N;
  if (run.progress) run.progress->sequence_done(seq.in.N);
  // Read on this thread, so their records go back to this thread's spares.
  actlist_free(seq.prof);
  actlist_free(seq.act);
}

// Every sequence through the pool. The first thread takes over the
// single-threaded run's networks and buffers.
void run_pipelined(Run& run, TaskPool& pool, std::vector<Worker>& workers) {
  workers[0] = std::move(run.serial);
  const std::size_t threads = static_cast<std::size_t>(pool.started());
  const std::size_t depth = run.opt.tiny_pipeline ? 1 : 2 * threads + 2;
  const Pipelined pl{run, pool, workers, run.opt.tiny_pipeline ? 3 : kBlockRows};
  run_in_order<Sequence>(
      pool, depth, [&pl](Sequence& seq) { return read_sequence(pl, seq); },
      [&run](Sequence& seq) { write_sequence(run, seq); });
}

// What the run needs before its first sequence: the networks read and
// checked, the inputs opened, the evaluation's working space.
void set_up(Run& run, std::string& source, bool is_list) {
  run.nets = load_networks(source, is_list);
  check_ensemble(run.nets.get(), source, run.opt);
  const SYNAPS_ZEL& first = *run.nets;
  print_network_summary(first);
  def_sepchars(" ");

  run.L = static_cast<int>(first.alphain.size());
  run.K = first.nper[first.nlay - 1];
  run.serial.composition = fvector(0, run.L - 1);
  run.prof.open_file(run.opt.proffile);
  run.actin.open_file(run.opt.actfile);
  if (!run.prof.open && !run.actin.open) fatal("Error. Must specify either PROF or ACT input\n");

  int maxnlay = -99;
  int maxnper = -99;
  for (const SYNAPS_ZEL* net = run.nets.get(); net != nullptr; net = net->next.get()) {
    maxnlay = std::max(maxnlay, net->nlay);
    maxnper = std::max(maxnper, net->maxnper);
  }
  outf("# SYNNLAY %i MAXNPER %i\n", maxnlay, maxnper);
  run.maxnlay = maxnlay;
  run.maxnper = maxnper;
  run.serial.act = fmatrix(0, maxnlay - 1, 0, maxnper);
  if (!run.opt.plain) {
    for (const SYNAPS_ZEL* net = run.nets.get(); net != nullptr; net = net->next.get()) run.networks.emplace_back(*net);
  }
  copy_networks(run, run.serial);
  run.serial.ready = true;
}

void run_predictor(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  pparse(&argc, &args, param, 1, "synapslist/synapsfile");
  Run run;
  run.opt = read_run_options();
  set_up(run, args[1], p_synlist != 0);
  if (Progress::wanted()) {
    run.progress.emplace(stderr, run.prof.open ? &run.prof.stream : &run.actin.stream);
    run.output_is_terminal = isatty(STDOUT_FILENO) == 1;
  }

  // Declared in this order so that every thread is joined before the
  // workers' buffers go, and both before the run (and its inputs) end.
  std::vector<Worker> workers;
  std::optional<TaskPool> pool;
  if (run.opt.threads > 1) {
    workers.resize(static_cast<std::size_t>(run.opt.threads));
    pool.emplace(run.opt.threads);
  }
  if (pool && pool->started() > 0) {
    run_pipelined(run, *pool, workers);
  } else {  // one thread, or the system would start none
    run.prof.read_ahead();
    run.actin.read_ahead();
    while (run.prof.more && run.actin.more) {
      process_sequence(run);
      run.prof.read_ahead();
      run.actin.read_ahead();
    }
  }
  if (run.progress) run.progress->finish();
  run.prof.close();
  run.actin.close();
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
