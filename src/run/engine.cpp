#include "engine.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "alloc.h"
#include "ensemble.h"
#include "fastnet.h"
#include "fatal.h"
#include "netinput.h"
#include "nnutils.h"
#include "numfmt.h"
#include "pipeline.h"
#include "plainnet.h"
#include "progress.h"
#include "strutils.h"
#include "xyzutils.h"

// ---------------------------------------------------------------------------
// Run options

namespace {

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

}  // namespace

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n >= 1 ? static_cast<int>(std::min<long>(n, kMaxThreads)) : 1;
}

namespace {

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

// RESPRED_EVAL: "fast" (or unset, or empty) the fast evaluation, its
// first layer's path chosen block by block; "dense" or "sparse" that path
// forced; "plain" the reference evaluation.
void read_evaluation(RunOptions& o) {
  const char* e = std::getenv("RESPRED_EVAL");
  o.plain = false;
  o.first_layer = FirstLayer::automatic;
  if (e == nullptr || *e == '\0' || std::strcmp(e, "fast") == 0) return;
  if (std::strcmp(e, "plain") == 0) {
    o.plain = true;
  } else if (std::strcmp(e, "dense") == 0) {
    o.first_layer = FirstLayer::dense;
  } else if (std::strcmp(e, "sparse") == 0) {
    o.first_layer = FirstLayer::sparse;
  } else {
    fatal("Error. RESPRED_EVAL must be fast, plain, dense or sparse, not %s\n", e);
  }
}

// RESPRED_ISA: a kernel set's name, or unset or empty for the best the
// processor has. The kernels read it themselves; a misspelt name is refused
// here rather than quietly taken as the default.
void check_isa_request() {
  const char* e = std::getenv("RESPRED_ISA");
  if (e == nullptr || *e == '\0' || fastnet_isa_named(e)) return;
  fatal("Error. RESPRED_ISA must be portable, avx2 or avx512, not %s\n", e);
}

// RESPRED_TEST_PIPELINE=tiny, set only by the tests: one sequence in flight
// and blocks of three residues, so that every hand-off between the threads
// happens many times.
bool tiny_pipeline_wanted() {
  const char* e = std::getenv("RESPRED_TEST_PIPELINE");
  return e != nullptr && std::strcmp(e, "tiny") == 0;
}

// ---------------------------------------------------------------------------
// Inputs

// ---------------------------------------------------------------------------
// Networks

// One network, or the ensemble a list names. "$" references in `source`
// are expanded in place.
std::unique_ptr<SYNAPS_ZEL> load_networks(std::string& source, bool is_list, MessageSink& out) {
  if (is_list) return synaps_zel_read_new(source, out);
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file_new2(source, out);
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
    fatal("Error. Network %s has %i outputs; the first network of the ensemble has %i\n", f, net.nper[net.nlay - 1], K);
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

void print_network_summary(const SYNAPS_ZEL& first, MessageSink& out) {
  for (int k = 0; k < first.nlay; ++k) out.print("# Nlayer %i NNlay %i\n", k, first.nper[k]);
  out.print("# Input alphabet %s\n", first.alphain.c_str());
  out.print("# Output alphabet %s\n", first.alphaout.c_str());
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
  const InputRecipe* recipe = nullptr;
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
  InputBlocks in;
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

// Everything that lives for one run: the engine's networks (read only)
// and the run's own state.
struct Run {
  const RunOptions& opt;
  const SYNAPS_ZEL* nets = nullptr;
  std::span<const InputRecipe> recipes;  // one per network, in chain order
  int K = 0;                             // output count of the first network
  int L = 0;                             // input-alphabet length of the first network
  int maxnlay = 0;
  int maxnper = 0;
  // Every network packed once; each worker evaluates copies of them (the
  // packed weights shared, the working space its own). Empty with the plain
  // evaluation.
  std::span<const FastNet> networks;
  SequenceSource& in;
  MessageSink& out;
  const PredictionHandler& each;
  long long nlines = 0;
  int nnets = 0;
  Worker serial;     // the single-threaded run's (given to the first thread of a pipelined run)
  Sequence current;  // the single-threaded run's sequence
  TextBuffer line;   // the prediction lines of a sequence
  // The progress line on a terminal; cleared before each sequence's output
  // when standard output is the same kind of terminal.
  std::optional<Progress> progress;
};

// The worker's own copies of the run's networks. A worker without them would
// fall back to the plain evaluation: the same output, many times slower, so
// it is refused.
void copy_networks(const Run& run, Worker& w) {
  w.fast = std::vector<FastNet>(run.networks.begin(), run.networks.end());
  std::size_t nets = 0;
  for (const SYNAPS_ZEL* net = run.nets; net != nullptr; net = net->next.get()) ++nets;
  if (!run.opt.plain && w.fast.size() != nets)
    fatal("Error. %zu of %zu networks packed for a thread\n", w.fast.size(), nets);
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

// The line that pasting or letter coding prints, for a network that shares a
// list built for an earlier network.
void print_list_line(const ListRecipe& recipe, const InputBlocks& in, const ACTLIST* head, MessageSink& msg) {
  if (in.prof != nullptr && in.act != nullptr)
    msg.print("# Pasted %i elements on actlist %s\n", in.N, head->name.c_str());
  if (!recipe.sparse.empty()) msg.print("# Add sparse for %i elements on actlist %s\n", in.N, head->name.c_str());
}

WorkingList make_working_list(const ListRecipe& recipe, const InputBlocks& in, const RunOptions& opt,
                              MessageSink& msg) {
  WorkingList wl;
  wl.recipe = recipe;
  // The source block is read, never written.
  wl.head = const_cast<ACTLIST*>(working_list(recipe, in, opt.imin, opt.imax, wl.owned, msg));
  wl.table = residue_table(wl.head, in.N);
  return wl;
}

// The index of the working list for `recipe`: an equal one made for an
// earlier network (when sharing), or a new one.
std::size_t working_list_for(const ListRecipe& recipe, const InputBlocks& in, const RunOptions& opt,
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
  const int count = count_composition(wl.head, net.alphain,
                                      std::span<float>(w.composition.data(), w.composition.size()), msg);
  if (run.L > 0 && run.opt.verbose && &net == run.nets) {
    for (int i = 0; i < run.L; ++i) msg.print("COMP %i %f\n", i, static_cast<double>(w.composition[i]));
  }
  p.compo_reusable = count == N;
  p.compo_vec = w.composition;
}

// The input size is checked when at least one residue is evaluated.
void check_input_size(const Run& run, const Prepared& p, const WorkingList& wl) {
  bool any = false;
  for (const ACTLIST* rec : wl.table) any = any || rec->label != run.opt.skipchar;
  if (!any) return;
  const long long E = encoded_inputs(*p.recipe, wl.head->na, p.encode_ends);
  if (p.net->nper[0] != E) fatal("Error. wrong synaps format %lli %i\n", E, p.net->nper[0]);
}

// Everything a network needs before its first residue, with every line it
// prints and every check, in the order of the chain.
Prepared prepare_network(const Run& run, Worker& w, const SYNAPS_ZEL* net, const InputRecipe& r, const InputBlocks& in,
                         std::vector<WorkingList>& lists, const std::vector<Prepared>& earlier, MessageSink& msg) {
  Prepared p;
  p.net = net;
  p.recipe = &r;
  if (run.opt.verbose) print_network_fields(*net, msg);
  check_inputs_given(r, in);
  const ListRecipe recipe = list_recipe(r, in);
  p.encode_ends = end_units(r, in);
  if (run.opt.verbose) msg.print("# ENCODE ENDS %i\n", p.encode_ends);
  p.list = working_list_for(recipe, in, run.opt, lists, msg);
  const WorkingList& wl = lists[p.list];
  if (net->lsize >= 1) p.relsize = relative_size(r, in.N);
  set_composition(run, w, p, wl, in.N, earlier, msg);
  check_input_size(run, p, wl);
  return p;
}

// The window layout of network `p`.
WindowLayout layout_of(const Run& run, const Prepared& p) {
  return window_layout(*p.recipe, p.encode_ends, p.relsize, p.has_compo ? &p.compo_vec : nullptr, run.opt.showinp);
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
  for (std::size_t b = 0; b < rows.size(); ++b)
    encoder.fill_tail(std::span<float>(tails.data() + b * ntail, ntail), rows[b]);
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
  if (!w.fast.empty() && w.laid_out.size() < seq.preps.size()) {
    w.laid_out.resize(seq.preps.size());
    for (FastInput& in : w.laid_out) in.set_first_layer(run.opt.first_layer);
  }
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
      seq.encoders[n].prepare(seq.lists[preps[n].list].table, seq.in.N, layout_of(run, preps[n]));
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

// Every network of the chain prepared for one sequence, in chain order,
// with the networks whose input vectors equal an earlier network's noted.
// With -showinp each network is evaluated as soon as it is prepared, so the
// encoder's printout of a network comes before the next network's lines.
void prepare_all(const Run& run, Worker& w, Sequence& seq, MessageSink& msg) {
  float W = 0.0f;
  std::size_t index = 0;
  std::vector<Prepared>& preps = seq.preps;
  for (const SYNAPS_ZEL* net = run.nets; net != nullptr; net = net->next.get(), ++index) {
    preps.push_back(prepare_network(run, w, net, run.recipes[index], seq.in, seq.lists, preps, msg));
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
  seq.in = input_blocks(seq.prof.get(), seq.act.get());
}

void clear_sums(const Run& run, Sequence& seq) {
  seq.sum.assign(static_cast<std::size_t>(seq.in.N) * static_cast<std::size_t>(run.K), 0.0f);
  seq.sq.assign(seq.sum.size(), 0.0f);
}

// Hands the sequence's predictions to the run's handler, once its lines
// are written: the means in `sum`, the deviations in `sq`.
void hand_back(const Run& run, const Sequence& seq) {
  if (!run.each) return;
  run.each(SequencePrediction{.records = seq.lists[seq.preps.back().list].table,
                              .residues = seq.residues,
                              .means = seq.sum,
                              .sdev = seq.sq,
                              .outputs = run.K});
}

// One sequence of the single-threaded run: both blocks read, every network
// evaluated, the lines printed.
void process_sequence(Run& run) {
  if (run.progress && run.opt.output_is_terminal) run.progress->clear();
  Sequence& seq = run.current;
  // The sequence's lines before its predictions are kept and written with
  // them in one call; on an error, before its message. The input printout
  // of -showinp, as long as the sequence's input vectors, goes out as it
  // is made.
  MessageSink& msg = run.opt.showinp ? run.out : static_cast<MessageSink&>(seq.lines);
  seq.lines.clear();
  try {
    run.in.read(seq.prof, seq.act, msg);
    start_sequence(seq);
    clear_sums(run, seq);
    prepare_all(run, run.serial, seq, msg);
    run.nnets = seq.nnets;
    if (!run.opt.showinp) evaluate_networks(run, run.serial, seq, 0, msg);
  } catch (...) {
    run.out.write(seq.lines.str());
    throw;
  }
  find_residues(run, seq);
  run.line.clear();
  format_rows(run, seq, seq.residues, run.line);
  const std::string_view texts[] = {seq.lines.str(), run.line.view()};
  run.out.write_all(texts);
  hand_back(run, seq);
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
    pl.pool.submit(seq, static_cast<int>(b), [&pl, &seq, b](int worker) {
      evaluate_part(pl, pl.workers[static_cast<std::size_t>(worker)], seq, b);
    });
  }
  if (blocks > 0) evaluate_part(pl, w, seq, 0);
}

// Reads the next sequence and hands it to the pool; false at the end of the input.
bool read_sequence(const Pipelined& pl, Sequence& seq) {
  Run& run = pl.run;
  if (run.in.at_end()) return false;
  run.in.read(seq.prof, seq.act, seq.lines);
  start_sequence(seq);
  pl.pool.submit(seq, -1,
                 [&pl, &seq](int worker) { prepare_sequence(pl, pl.workers[static_cast<std::size_t>(worker)], seq); });
  return true;
}

// Writes a finished sequence: its lines, then its error or its predictions.
void write_sequence(Run& run, Sequence& seq) {
  if (run.progress && run.opt.output_is_terminal) run.progress->clear();
  const std::string& lines = seq.lines.str();
  if (seq.error) {
    run.out.write(lines);
    std::rethrow_exception(seq.error);
  }
  run.nnets = seq.nnets;
  std::vector<std::string_view> texts;
  texts.reserve(seq.text.size() + 1);
  texts.emplace_back(lines);
  for (const TextBuffer& t : seq.text) texts.push_back(t.view());
  run.out.write_all(texts);
  hand_back(run, seq);
  run.nlines += seq.in.N;
  if (run.progress) run.progress->sequence_done(seq.in.N);
  // Read on this thread, so their records go back to this thread's spares;
  // the working lists' copies, made on the workers, go back to them.
  actlist_free(seq.prof);
  actlist_free(seq.act);
  for (WorkingList& wl : seq.lists) actlist_pass_on(wl.owned);
  seq.lists.clear();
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

}  // namespace

void read_environment(RunOptions& o) {
  check_isa_request();
  read_evaluation(o);
  o.share = sharing_wanted();
  o.threads = threads_wanted();
  o.tiny_pipeline = tiny_pipeline_wanted();
}

// ---------------------------------------------------------------------------
// Sources

FileSource::FileSource(const std::string& proffile, const std::string& actfile, const Separators& sep) {
  prof_.separators = &sep;
  act_.separators = &sep;
  prof_.open_file(proffile);
  act_.open_file(actfile);
  if (!prof_.open && !act_.open) fatal("Error. Must specify either PROF or ACT input\n");
}

FileSource::~FileSource() = default;

bool FileSource::at_end() {
  prof_.read_ahead();
  act_.read_ahead();
  return !(prof_.more && act_.more);
}

void FileSource::read(std::unique_ptr<ACTLIST>& prof, std::unique_ptr<ACTLIST>& act, MessageSink& msg) {
  prof = prof_.read(msg);
  act = act_.read(msg);
  // A decompressor's failure shows once its output has ended: looked at
  // before the sequence it may have cut is predicted.
  prof_.check_if_ended();
  act_.check_if_ended();
}

void FileSource::finish() {
  prof_.close();
  act_.close();
}

const ChildStream* FileSource::progress_stream() const { return prof_.open ? &prof_.stream : &act_.stream; }

void MemorySource::read(std::unique_ptr<ACTLIST>& prof, std::unique_ptr<ACTLIST>& act, MessageSink&) {
  SequenceBlocks& s = sequences_.at(next_++);
  prof = std::move(s.prof);
  act = std::move(s.act);
}

// ---------------------------------------------------------------------------
// The engine

struct Engine::Model {
  RunOptions opt;
  std::unique_ptr<SYNAPS_ZEL> nets;
  std::vector<InputRecipe> recipes;
  int K = 0;
  int L = 0;
  int maxnlay = 0;
  int maxnper = 0;
  std::vector<FastNet> networks;  // empty with the plain evaluation
};

Engine::Engine(RunOptions opt, std::string source, bool is_list, MessageSink& out) : model_(std::make_unique<Model>()) {
  model_->opt = std::move(opt);
  model_->nets = load_networks(source, is_list, out);
  init(source, out);
}

Engine::Engine(RunOptions opt, std::unique_ptr<SYNAPS_ZEL> nets, const std::string& source, MessageSink& out)
    : model_(std::make_unique<Model>()) {
  model_->opt = std::move(opt);
  model_->nets = std::move(nets);
  init(source, out);
}

void Engine::init(const std::string& source, MessageSink& out) {
  Model& m = *model_;
  check_ensemble(m.nets.get(), source, m.opt);
  const SYNAPS_ZEL& first = *m.nets;
  print_network_summary(first, out);
  m.L = static_cast<int>(first.alphain.size());
  m.K = first.nper[first.nlay - 1];
  m.maxnlay = -99;
  m.maxnper = -99;
  for (const SYNAPS_ZEL* net = m.nets.get(); net != nullptr; net = net->next.get()) {
    m.maxnlay = std::max(m.maxnlay, net->nlay);
    m.maxnper = std::max(m.maxnper, net->maxnper);
    m.recipes.push_back(input_recipe(*net, m.opt.imin, m.opt.imax, m.opt.maxsize));
    if (!m.opt.plain) m.networks.emplace_back(*net);
  }
}

Engine::~Engine() = default;

const RunOptions& Engine::options() const { return model_->opt; }
const SYNAPS_ZEL& Engine::networks() const { return *model_->nets; }
int Engine::outputs() const { return model_->K; }
const std::string& Engine::output_alphabet() const { return model_->nets->alphaout; }

RunTotals Engine::run(SequenceSource& in, MessageSink& out, const PredictionHandler& each, int threads) const {
  const Model& m = *model_;
  if (threads < 0 || threads > kMaxThreads)
    fatal("Error. %i threads asked for; 1 to %i can run\n", threads, kMaxThreads);
  const int nthreads = threads > 0 ? threads : m.opt.threads;
  Run run{.opt = m.opt,
          .nets = m.nets.get(),
          .recipes = m.recipes,
          .K = m.K,
          .L = m.L,
          .maxnlay = m.maxnlay,
          .maxnper = m.maxnper,
          .networks = m.networks,
          .in = in,
          .out = out,
          .each = each,
          .nlines = 0,
          .nnets = 0,
          .serial = {},
          .current = {},
          .line = {},
          .progress = {}};
  out.print("# SYNNLAY %i MAXNPER %i\n", m.maxnlay, m.maxnper);
  make_ready(run, run.serial);
  if (m.opt.progress) run.progress.emplace(stderr, in.progress_stream());

  // Declared in this order so that every thread is joined before the
  // workers' buffers go, and both before the run ends.
  std::vector<Worker> workers;
  std::optional<TaskPool> pool;
  if (nthreads > 1) {
    workers.resize(static_cast<std::size_t>(nthreads));
    pool.emplace(nthreads);
  }
  if (pool && pool->started() > 0) {
    run_pipelined(run, *pool, workers);
  } else {  // one thread, or the system would start none
    while (!in.at_end()) process_sequence(run);
  }
  if (run.progress) run.progress->finish();
  in.finish();
  out.print("# Nlines %lli processed thorugh %i Neural Networks\n", run.nlines, run.nnets);  // sic
  return RunTotals{run.nlines, run.nnets};
}
