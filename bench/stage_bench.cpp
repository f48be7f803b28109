// Where the time of a prediction run goes, per residue: the driver's steps
// done one after another with the library's own functions, each step timed
// on its own (thread CPU time), for a profile input (or, with -a, an activity
// file whose letters the networks one-hot encode) and an ensemble whose
// networks read the same window (the run's usual case; the window is encoded
// and laid out once for all of them, as the driver does when they share).
//
//   reading     the input's lines read (read_line_peek, as the residue reader
//               reads them), nothing parsed
//   parsing     the sequences read into records (ActlistInput), less reading
//   listing     the working list the networks read, as the driver makes it
//               (prepare_input: a copy with the letters' one-hot values for
//               an activity file; nothing to make for a profile) and freed
//   encoding    the residues' units laid out (WindowEncoder), with the
//               composition, and the units after each window
//   layout      the block laid out for the kernels: the windows over the
//               sequence's units (FastInput::assign_windows)
//   evaluating  every network on the block (FastNet::evaluate), less the
//               logistic
//   logistic    the logistic of every hidden and output unit, timed alone on
//               as many values (fastnet_logistic)
//   summing     the weighted sums, means and deviations of the ensemble
//               (ensemble_add_rows, ensemble_finish_rows)
//   formatting  the prediction lines of a sequence (append_prediction_line)
//   writing     those lines written to OUTPUT (default /dev/null) and flushed
//               (write_texts)
//
// The kernels are layout + evaluating + logistic; everything else is work
// outside them. Prints one line per step: nanoseconds per residue and share,
// and then the multiply + add pairs per residue of the ensemble: all of them
// (the plain evaluation's), the first layer's with a nonzero input (counted
// on the first network's encoded rows) and the later layers'.
//
// Usage: stage_bench INPUT NETLIST [OUTPUT] [-sdev] [-pc] [-a]
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actutils.h"
#include "ensemble.h"
#include "fastnet.h"
#include "messages.h"
#include "netinput.h"
#include "nnutils.h"
#include "numfmt.h"
#include "streams.h"
#include "strutils.h"

namespace {

double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Adds the CPU time from its construction to its end to a total.
struct Timed {
  double& total;
  double start = cpu_now();
  explicit Timed(double& t) : total(t) {}
  ~Timed() { total += cpu_now() - start; }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;
};

enum Step {
  kReading,
  kParsing,
  kListing,
  kEncoding,
  kLayout,
  kEvaluating,
  kLogistic,
  kSumming,
  kFormatting,
  kWriting,
  kSteps
};
const char* const kNames[kSteps] = {"reading",    "parsing",  "listing", "encoding",   "layout",
                                    "evaluating", "logistic", "summing", "formatting", "writing"};
constexpr int kBlockRows = 128;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s INPUT NETLIST [OUTPUT] [-sdev] [-pc] [-a]\n", argv[0]);
    return 2;
  }
  std::string output = "/dev/null";
  bool with_sdev = false;
  bool with_class = false;
  bool activity = false;  // INPUT is an activity file: letters, no values
  for (int a = 3; a < argc; ++a) {
    if (std::strcmp(argv[a], "-sdev") == 0) {
      with_sdev = true;
    } else if (std::strcmp(argv[a], "-pc") == 0) {
      with_class = true;
    } else if (std::strcmp(argv[a], "-a") == 0) {
      activity = true;
    } else {
      output = argv[a];
    }
  }
  std::string list = argv[2];
  std::unique_ptr<SYNAPS_ZEL> nets = synaps_zel_read_new(list, null_sink());
  std::vector<FastNet> fast;
  for (const SYNAPS_ZEL* n = nets.get(); n != nullptr; n = n->next.get()) fast.emplace_back(*n);
  const SYNAPS_ZEL& net = *nets;
  const int K = net.nper[net.nlay - 1];
  // The driver's defaults: inputs from 0 to 1, sizes relative to 1000.
  const InputRecipe recipe = input_recipe(net, 0.0f, 1.0f, 1000);
  int hidden_units = 0;       // logistic values per residue over the ensemble
  long long dense_pairs = 0;  // multiply + add pairs per residue over the ensemble
  long long later_pairs = 0;  // of which those after the first layer
  long long first_units = 0;  // the first layer's neurons over the ensemble
  float W = 0.0f;             // the ensemble's weight, summed in chain order as the driver sums it
  for (const SYNAPS_ZEL* n = nets.get(); n != nullptr; n = n->next.get()) {
    W += n->weight;
    for (int k = 1; k < n->nlay; ++k) {
      hidden_units += n->nper[k];
      const long long pairs = static_cast<long long>(n->nper[k - 1]) * n->nper[k];
      dense_pairs += pairs;
      if (k > 1) later_pairs += pairs;
    }
    if (n->nlay > 1) first_units += n->nper[1];
  }
  long long nonzero_inputs = 0;  // over every residue, of the first network's rows
  std::vector<float> full_row;
  set_act_verbose(0);
  double t[kSteps] = {};

  // Reading alone.
  {
    std::string name = argv[1];
    int is_pipe = 0;
    int compression = 0;
    std::string_view line;
    Timed timed(t[kReading]);
    InputStream in = stream_input(name, &is_pipe, &compression);
    {
      StreamLock lock(in.get());
      while (read_line_peek(in.get(), line)) {
      }
    }
    stream_close(in, is_pipe, name);
  }

  std::FILE* out = std::fopen(output.c_str(), "w");
  if (out == nullptr) {
    std::perror(output.c_str());
    return 1;
  }
  ActlistInput input;
  input.separators = &blank_separators();
  double read_and_parse = 0.0;
  {
    Timed timed(read_and_parse);
    input.open_file(argv[1]);
    input.read_ahead();
  }
  long long residues = 0;
  std::vector<float> rows, outputs, sum, sq, logistic_values;
  std::vector<int> rows_of_block;  // the residues' numbers from 0: none is skipped here
  FastInput laid_out;
  WindowEncoder encoder;
  TextBuffer text;
  while (input.more) {
    std::unique_ptr<ACTLIST> seq;
    {
      Timed timed(read_and_parse);
      seq = input.read(null_sink());
      input.read_ahead();
    }
    if (!seq) break;
    const int ninp = net.nper[0];
    const InputBlocks blocks = activity ? input_blocks(nullptr, seq.get()) : input_blocks(seq.get(), nullptr);
    const int N = blocks.N;
    // Released by its destructor, which keeps the records for the next
    // sequence as the driver's release does (an assignment would delete them).
    std::optional<NetworkInput> prepared;
    {
      Timed timed(t[kListing]);
      prepared.emplace(prepare_input(recipe, blocks, null_sink()));
    }
    {
      Timed timed(t[kEncoding]);
      encoder.prepare(prepared->table, N,
                      window_layout(recipe, prepared->encode_ends, prepared->relsize,
                                    prepared->has_composition ? &prepared->composition : nullptr, 0));
    }
    // The nonzero inputs of each residue's whole row, outside the timing.
    full_row.resize(static_cast<std::size_t>(ninp));
    for (int r = 0; r < N; ++r) {
      encoder.fill(full_row, r, null_sink());
      nonzero_inputs += std::count_if(full_row.begin(), full_row.end(), [](float v) { return v != 0.0f; });
    }
    const std::vector<ACTLIST*>& table = prepared->table;
    sum.assign(static_cast<std::size_t>(N) * K, 0.0f);
    rows_of_block.resize(static_cast<std::size_t>(N));
    std::iota(rows_of_block.begin(), rows_of_block.end(), 0);
    sq.assign(sum.size(), 0.0f);
    for (int start = 0; start < N; start += kBlockRows) {
      const int count = std::min(N - start, kBlockRows);
      // As the driver does: the units after the window encoded, the window
      // laid out from the sequence's units; every row encoded whole when
      // the encoder cannot copy.
      const int window = encoder.copies() ? encoder.window_values(ninp) : 0;
      const std::size_t ntail = static_cast<std::size_t>(ninp - window);
      {
        Timed timed(t[kEncoding]);
        rows.resize(static_cast<std::size_t>(count) * ntail);
        for (int b = 0; b < count; ++b) {
          if (encoder.copies()) {
            encoder.fill_tail(std::span<float>(rows.data() + static_cast<std::size_t>(b) * ntail, ntail), start + b);
          } else {
            encoder.fill(std::span<float>(rows.data() + static_cast<std::size_t>(b) * ntail, ntail), start + b,
                         null_sink());
          }
        }
      }
      {
        Timed timed(t[kLayout]);
        if (encoder.copies()) {
          laid_out.assign_windows(encoder.units(), encoder.width(), encoder.start(start), window, rows, count, ninp);
        } else {
          laid_out.assign(rows.data(), count, ninp, ninp);
        }
      }
      // Every network's outputs of every block kept apart, so that the
      // evaluation is timed once per block and the sums once per sequence (a
      // timer costs about as much as the sums of a block).
      const std::size_t block_at = static_cast<std::size_t>(start) * fast.size() * K;
      outputs.resize(block_at + fast.size() * static_cast<std::size_t>(count) * K);
      {
        Timed timed(t[kEvaluating]);
        for (std::size_t k = 0; k < fast.size(); ++k) {
          fast[k].evaluate(laid_out, outputs.data() + block_at + k * static_cast<std::size_t>(count) * K);
        }
      }
      // The logistic alone on as many values as the networks take it of.
      logistic_values.assign(static_cast<std::size_t>(count) * hidden_units, 0.25f);
      Timed timed(t[kLogistic]);
      fastnet_logistic(fastnet_isa(), logistic_values);
    }
    text.clear();
    {
      // What the driver does for each block, network after network, then
      // for the sequence's residues.
      Timed timed(t[kSumming]);
      for (int start = 0; start < N; start += kBlockRows) {
        const int count = std::min(N - start, kBlockRows);
        const std::size_t block_at = static_cast<std::size_t>(start) * fast.size() * K;
        const std::span<const int> block_rows(rows_of_block.data() + start, static_cast<std::size_t>(count));
        const SYNAPS_ZEL* n = nets.get();
        for (std::size_t k = 0; k < fast.size(); ++k, n = n->next.get()) {
          ensemble_add_rows(sum.data(), sq.data(), outputs.data() + block_at + k * static_cast<std::size_t>(count) * K,
                            block_rows, static_cast<std::size_t>(K), n->weight);
        }
      }
      ensemble_finish_rows(sum.data(), sq.data(), rows_of_block, static_cast<std::size_t>(K), W);
    }
    {
      Timed timed(t[kFormatting]);
      for (int r = 0; r < N; ++r) {
        const float* m = sum.data() + static_cast<std::size_t>(r) * K;
        const ACTLIST* rec = table[static_cast<std::size_t>(r)];
        append_prediction_line(
            text, {.label = rec->label,
                   .letter = rec->letter,
                   .name = rec->name,
                   .number = r + 1,
                   .mean = std::span<const float>(m, K),
                   .sdev = with_sdev ? std::span<const float>(sq.data() + static_cast<std::size_t>(r) * K, K)
                                     : std::span<const float>(),
                   .with_class = with_class,
                   .klass = net.alphaout[static_cast<std::size_t>(listfmax(m, K))]});
      }
    }
    {
      Timed timed(t[kWriting]);
      const std::string_view lines = text.view();
      if (!write_texts(out, std::span<const std::string_view>(&lines, 1))) {
        std::perror(output.c_str());
        return 1;
      }
    }
    residues += N;
    {
      Timed timed(t[kListing]);
      prepared.reset();
    }
    actlist_free(seq);
  }
  input.close();
  std::fclose(out);
  t[kParsing] = std::max(0.0, read_and_parse - t[kReading]);
  // The kernels' time includes their logistic, timed again alone.
  t[kEvaluating] = std::max(0.0, t[kEvaluating] - t[kLogistic]);

  double total = 0.0;
  double outside = 0.0;
  for (int s = 0; s < kSteps; ++s) {
    total += t[s];
    if (s != kLayout && s != kEvaluating && s != kLogistic) outside += t[s];
  }
  const double per = 1e9 / static_cast<double>(std::max(1LL, residues));
  std::printf("# %lld residues, %zu networks, isa %s\n", residues, fast.size(), fastnet_isa_name(fastnet_isa()));
  for (int s = 0; s < kSteps; ++s) {
    std::printf("%-11s %8.1f ns/residue %5.1f%%\n", kNames[s], t[s] * per, 100.0 * t[s] / total);
  }
  std::printf("%-11s %8.1f ns/residue %5.1f%%\n", "outside", outside * per, 100.0 * outside / total);
  std::printf("%-11s %8.1f ns/residue\n", "total", total * per);
  // The first network's rows stand for every network's: the
  // ensembles here read one window.
  const double nonzero = static_cast<double>(nonzero_inputs) / static_cast<double>(std::max(1LL, residues));
  std::printf("pairs       %lld dense, %.1f nonzero first-layer, %lld later per residue (%.1f nonzero inputs)\n",
              dense_pairs, nonzero * static_cast<double>(first_units), later_pairs, nonzero);
  return 0;
}
