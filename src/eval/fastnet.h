// Bit-exact batched evaluation of a feed-forward network.
//
// Every neuron's sum is formed exactly as the plain evaluation forms it:
// single-precision products, each rounded before it is added, added in
// increasing input order starting from 0; the logistic is taken in double
// precision and stored as float. Speed comes only from evaluating many
// neurons and many residues side by side, never from reordering a sum.
//
// One exception to "every product is added": when every weight of the
// network is finite, a product whose input is +0 or -0 is a zero, and adding
// a zero to a sum that started at +0 never changes its bits, so such products
// are left out (rows of one-hot letters are mostly zeros).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct SYNAPS_ZEL;

// The instruction set the kernels were dispatched to at start-up: the best
// the CPU supports (AVX-512 needs avx512f and avx512dq, AVX2 needs avx2 and
// fma), lowered by the environment variable RESPRED_ISA=portable|avx2|avx512
// if set to a lower one. Other values, or a higher set than the CPU has, are
// ignored.
enum class Isa { portable, avx2, avx512 };
Isa fastnet_isa();
// The set a RESPRED_ISA value (null: unset) selects on this CPU.
Isa fastnet_isa_for(const char* request);
// The set of that name ("portable", "avx2", "avx512"), if any.
std::optional<Isa> fastnet_isa_named(std::string_view name);
const char* fastnet_isa_name(Isa isa);
// True when the kernels of `isa` are compiled in and the CPU can run them.
bool fastnet_isa_supported(Isa isa);

class FastInput;

// How the first layer of a network is evaluated. Dense: vectorised across
// rows, visiting the units that are nonzero in some row of a batch. Sparse:
// vectorised across neurons, each row visiting only its own nonzero inputs
// (rows of one-hot letters have a few dozen of several hundred), the
// products of the inputs every row of a block shares made once. Both give
// the same bits. Automatic picks per network and block the one that does
// less arithmetic; the others are forced (for the tests). The sparse path
// needs every weight finite and falls back to the dense one otherwise.
enum class FirstLayer { automatic, dense, sparse };

// One network repacked for the batched kernels.
class FastNet {
 public:
  // Uses the kernels of fastnet_isa(). The network must satisfy the record's
  // invariants (nlay >= 2, every nper >= 1, matrices of the stated shapes);
  // otherwise ends the process with an "Error." message.
  explicit FastNet(const SYNAPS_ZEL& net);
  // Uses the kernels of `isa`, or of the best supported set below it.
  FastNet(const SYNAPS_ZEL& net, Isa isa);
  // A copy shares the packed weights and has its own working space, so
  // that each thread can evaluate the same network with its own copy.
  FastNet(const FastNet& other);
  FastNet& operator=(const FastNet&) = delete;
  ~FastNet();
  FastNet(FastNet&&) noexcept;
  FastNet& operator=(FastNet&&) noexcept;

  int inputs() const;        // nper[0]
  int outputs() const;       // nper[nlay-1]
  Isa isa() const;           // the kernels this network runs on
  bool skips_zeros() const;  // every weight is finite
  // The first-layer path the last evaluate(FastInput) took for its last
  // block (dense when none was evaluated).
  FirstLayer last_first_layer() const;

  // Evaluates `rows` input vectors. inputs: rows x inputs(), row-major with
  // the given stride (>= inputs()); outputs: rows x outputs(), row-major.
  // Results are bit-identical to the plain per-residue evaluation. Rows are
  // processed 32 at a time (AVX-512), so batches of a few dozen rows or more
  // use the kernels well. Allocates its working space once per call.
  void evaluate(const float* inputs, int rows, int stride, float* outputs) const;

  // The same for rows laid out beforehand, once for every network that
  // reads them. The input must have been laid out for inputs() values per
  // row and for this network's instruction set (isa()); otherwise ends the
  // process with an "Error." message. outputs: input.rows() x outputs().
  void evaluate(const FastInput& input, float* outputs) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Input rows laid out for the kernels (transposed into batches, with the
// units that are zero in a whole batch noted), so that the networks of an
// ensemble that read the same input vectors share that work. Holds a copy.
class FastInput {
 public:
  explicit FastInput(Isa isa = fastnet_isa());  // the best supported set at or below isa
  ~FastInput();
  FastInput(FastInput&&) noexcept;
  FastInput& operator=(FastInput&&) noexcept;

  // Replaces the content by `rows` input vectors of `inputs` values each
  // (inputs >= 1), row-major with the given stride (>= inputs). Keeps its
  // memory for the next call.
  void assign(const float* inputs, int rows, int stride, int n_inputs);

  // Replaces the content by `rows` input vectors of n_inputs values whose
  // first `window` values are a window sliding over `units`, one position of
  // `width` values back from row to row:
  //   row r, value i < window:   units[(first - r) * width + i]
  //   row r, value i >= window:  tail[r * (n_inputs - window) + i - window]
  // (the rows of consecutive residues of one sequence). Only the units are
  // laid out, once, in place of every row's whole window. Needs width >= 1,
  // 0 <= window <= n_inputs, first >= rows - 1, first * width + window <=
  // units.size() and rows * (n_inputs - window) tail values; otherwise ends
  // the process with an "Error." message. Keeps its memory for the next call.
  void assign_windows(std::span<const float> units, int width, long first, int window, std::span<const float> tail,
                      int rows, int n_inputs);

  int rows() const;
  int inputs() const;
  Isa isa() const;

  // The first-layer path of the networks that read this input (taken at the
  // next assign).
  void set_first_layer(FirstLayer path);
  // The rows were also listed by their nonzero values at the last assign:
  // they looked sparse enough, or the sparse path is forced.
  bool listed_sparse() const;

 private:
  friend class FastNet;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The logistic of the kernels of `isa` (or the best supported set below it),
// in place: values[k] = float(1 / (1 + exp(-double(values[k])))).
void fastnet_logistic(Isa isa, std::span<float> values);
