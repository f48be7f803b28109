// Bit-exact batched evaluation of a feed-forward network.
//
// Every neuron's sum is formed exactly as the plain evaluation forms it:
// single-precision products, each rounded before it is added, added in
// increasing input order starting from 0; the logistic is taken in double
// precision and stored as float. Speed comes only from evaluating many
// neurons and many residues side by side, never from reordering a sum.
#pragma once

#include <memory>
#include <span>
#include <vector>

struct SYNAPS_ZEL;

// The instruction set the kernels were dispatched to at start-up.
enum class Isa { portable, avx2, avx512 };
Isa fastnet_isa();
const char* fastnet_isa_name(Isa isa);

// One network repacked for the batched kernels.
class FastNet {
 public:
  explicit FastNet(const SYNAPS_ZEL& net);
  ~FastNet();
  FastNet(FastNet&&) noexcept;
  FastNet& operator=(FastNet&&) noexcept;

  int inputs() const;   // nper[0]
  int outputs() const;  // nper[nlay-1]

  // Evaluates `rows` input vectors. inputs: rows x inputs(), row-major with
  // the given stride (>= inputs()); outputs: rows x outputs(), row-major.
  // Results are bit-identical to the plain per-residue evaluation.
  void evaluate(const float* inputs, int rows, int stride, float* outputs) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
