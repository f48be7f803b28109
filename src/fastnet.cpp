/*
 * Repacks a feed-forward network's weights for vector kernels chosen by instruction set, then
 * evaluates many input rows with them. Each requested ISA is clamped to the CPU's best compiled-in
 * one before its kernel table is fetched. FastNet owns the packed weights, a view of them for the
 * kernels, and scratch space reused across calls. FastInput lays rows out in batches ahead of time
 * for one ISA and input count, and FastNet::evaluate checks both.
 */
#include "fastnet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "fastnet_impl.h"
#include "fatal.h"
#include "nnutils.h"

namespace {

// Isa::portable falls back to the portable table; callers pass only clamped ISAs, so an avx table
// asked for here is one that best_supported found non-null.
const FastKernels* kernels_of(Isa isa) {
  switch (isa) {
    case Isa::avx512: return fastnet_kernels_avx512();
    case Isa::avx2: return fastnet_kernels_avx2();
    case Isa::portable: break;
  }
  return fastnet_kernels_portable();
}

// An avx table may be null when it is not built in, so each ISA needs both its table and the CPU
// features; off x86-64 only portable is left.
Isa best_supported() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (fastnet_kernels_avx512() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
    return Isa::avx512;
  if (fastnet_kernels_avx2() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Isa::avx2;
#endif
  return Isa::portable;
}

Isa cpu_best() {
  static const Isa best = best_supported();
  return best;
}

// Relies on the enum order portable < avx2 < avx512, so the result is the lower of the wish and
// the CPU's best.
Isa clamp_isa(Isa want) { return want < cpu_best() ? want : cpu_best(); }

// A float buffer whose start is 64-byte aligned; not initialised.
class AlignedFloats {
 public:
  AlignedFloats() = default;
  explicit AlignedFloats(std::size_t n) { resize(n); }
  // Grows to at least n floats; the content is lost when it grows.
  void resize(std::size_t n) {
    if (n <= size_ && store_) return;
    // The 16 spare floats are 64 bytes, enough room for std::align to find a 64-byte boundary that
    // still holds n floats.
    store_.reset(new float[n + 16]);
    void* p = store_.get();
    std::size_t space = (n + 16) * sizeof(float);
    data_ = static_cast<float*>(std::align(64, n * sizeof(float), p, space));
    size_ = n;
  }
  float* data() { return data_; }
  const float* data() const { return data_; }

 private:
  std::unique_ptr<float[]> store_;
  float* data_ = nullptr;
  std::size_t size_ = 0;
};

// Rows per batch of the kernels: 2 * width, the last batch what is left.
int batch_rows(int rows, int at, int width) { return rows - at > 2 * width ? 2 * width : rows - at; }
// Columns reserved for a batch: one vector width for up to width rows, two widths above that; at
// width 8, 4 rows take 8 and 10 rows take 16.
long batch_span(int nrows, int width) { return nrows > width ? 2L * width : width; }

}  // namespace

int fastnet_group_count(int n_out, int max_group) { return (n_out + max_group - 1) / max_group; }

int fastnet_group_size(int n_out, int max_group, int g) {
  const int groups = fastnet_group_count(n_out, max_group);
  // Spreads n_out evenly, with the first n_out % groups groups one larger: 10 outputs in 3 groups
  // give 4, 3, 3, so no group exceeds max_group and the sizes sum to n_out.
  return n_out / groups + (g < n_out % groups ? 1 : 0);
}

// Three times (max_units + 1) cells, the extra one for the bias, for each of 2 * width columns;
// width 8 and 20 units give 1008 floats.
std::size_t fastnet_scratch_floats(int width, int max_units) {
  return 3 * (static_cast<std::size_t>(max_units) + 1) * 2 * static_cast<std::size_t>(width);
}

// A null or unknown name yields the CPU's best; a known name is lowered to what the CPU supports.
Isa fastnet_isa_for(const char* request) {
  if (request)
    for (Isa each : {Isa::portable, Isa::avx2, Isa::avx512})
      if (std::string_view(request) == fastnet_isa_name(each)) return clamp_isa(each);
  return cpu_best();
}

Isa fastnet_isa() {
  static const Isa isa = fastnet_isa_for(std::getenv("RESPRED_ISA"));
  return isa;
}

const char* fastnet_isa_name(Isa isa) {
  switch (isa) {
    case Isa::avx512: return "avx512";
    case Isa::avx2: return "avx2";
    case Isa::portable: break;
  }
  return "portable";
}

bool fastnet_isa_supported(Isa isa) { return clamp_isa(isa) == isa; }

struct FastNet::Impl {
  Isa isa;
  const FastKernels* kernels;
  std::vector<float> weights;     // every layer's packed weights
  std::vector<FastLayer> layers;  // views into weights
  // Holds a raw pointer into layers, whose entries point into weights; Impl sits behind a
  // unique_ptr, so moving a FastNet leaves these buffers in place.
  FastNetView view;
  // Working space of evaluate, kept from call to call: allocating it per
  // block costs more than a small network's whole evaluation. A FastNet is
  // used by one thread at a time.
  mutable AlignedFloats scratch;
  mutable std::vector<int> ints;

  void reserve_scratch() const {
    scratch.resize(fastnet_scratch_floats(kernels->width, view.max_units));
    ints.resize(2 * (static_cast<std::size_t>(view.max_units) + 1));
  }
};

FastNet::FastNet(const SYNAPS_ZEL& net) : FastNet(net, fastnet_isa()) {}

FastNet::FastNet(const SYNAPS_ZEL& net, Isa isa) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.isa = clamp_isa(isa);
  m.kernels = kernels_of(m.isa);
  const int nlay = net.nlay;
  // Needs at least an input and an output layer, a weight matrix for each layer pair, and nper
  // indexable over every layer.
  bool ok = nlay >= 2 && static_cast<int>(net.wmtx.size()) >= nlay - 1 && net.nper.lo() <= 0 && net.nper.hi() >= nlay - 1;
  int max_units = 0;
  for (int k = 0; ok && k < nlay; ++k) {
    ok = net.nper[k] >= 1;
    if (ok && net.nper[k] > max_units) max_units = net.nper[k];
  }
  for (int k = 0; ok && k + 1 < nlay; ++k) {
    const RangedMatrix<float>& w = net.wmtx[static_cast<std::size_t>(k)];
    ok = w.lo() <= 0 && w.hi() >= net.nper[k + 1] - 1;
    // Each output row needs weight columns 0..nper[k]; column nper[k] is the bias input.
    for (int j = 0; ok && j < net.nper[k + 1]; ++j) ok = w[j].lo() <= 0 && w[j].hi() >= net.nper[k];
  }
  if (!ok) fatal("Error. Network layers and weight matrices do not match\n");

  // Becomes the view's skip_zeros: a zero input times an infinite or NaN weight gives NaN, not
  // zero, so zero inputs may be skipped only when every weight is finite.
  bool finite = true;
  std::size_t total = 0;
  // (n_in + 1) * n_out per layer, bias included; reserving it keeps push_back from reallocating.
  for (int k = 0; k + 1 < nlay; ++k) total += (static_cast<std::size_t>(net.nper[k]) + 1) * static_cast<std::size_t>(net.nper[k + 1]);
  m.weights.reserve(total);
  std::vector<std::size_t> offsets;
  const int max_group = m.kernels->max_group;
  for (int k = 0; k + 1 < nlay; ++k) {
    const RangedMatrix<float>& w = net.wmtx[static_cast<std::size_t>(k)];
    const int n_in = net.nper[k];
    const int n_out = net.nper[k + 1];
    offsets.push_back(m.weights.size());
    int j0 = 0;
    for (int g = 0; g < fastnet_group_count(n_out, max_group); ++g) {
      const int size = fastnet_group_size(n_out, max_group, g);
      // Within a group, weights run input by input with the group's units side by side: a group of
      // 4 units over 3 inputs takes 16 floats, starting with input 0's weights for units j0..j0+3
      // and ending with the bias weights.
      for (int i = 0; i <= n_in; ++i)
        for (int n = 0; n < size; ++n) {
          const float x = w[j0 + n][i];
          finite = finite && std::isfinite(x);
          m.weights.push_back(x);
        }
      j0 += size;
    }
    m.layers.push_back(FastLayer{n_in, n_out, nullptr});
  }
  for (std::size_t t = 0; t < m.layers.size(); ++t) m.layers[t].w = m.weights.data() + offsets[t];
  m.view = FastNetView{nlay, m.layers.data(), max_units, finite};
}

FastNet::~FastNet() = default;
FastNet::FastNet(FastNet&&) noexcept = default;
FastNet& FastNet::operator=(FastNet&&) noexcept = default;

int FastNet::inputs() const { return impl_->layers.front().n_in; }
int FastNet::outputs() const { return impl_->layers.back().n_out; }
Isa FastNet::isa() const { return impl_->isa; }
bool FastNet::skips_zeros() const { return impl_->view.skip_zeros; }

void FastNet::evaluate(const float* inputs, int rows, int stride, float* outputs) const {
  // A call with no rows returns before the stride check, so it never fails.
  if (rows <= 0) return;
  if (stride < this->inputs()) fatal("Error. Input stride %i below the input count %i\n", stride, this->inputs());
  const Impl& m = *impl_;
  m.reserve_scratch();
  m.kernels->evaluate(m.view, inputs, rows, stride, outputs, m.scratch.data(), m.ints.data());
}

struct FastInput::Impl {
  struct Batch {
    int row0;         // first row
    int nrows;
    std::size_t x;    // offset of its layout in values
    std::size_t list; // offset of its unit list in lists
    int len;          // length of the unit list
  };
  Isa isa;
  const FastKernels* kernels;
  int rows = 0;
  int inputs = 0;
  AlignedFloats values;
  std::vector<int> lists;
  std::vector<Batch> batches;
};

// Clamped the same way FastNet clamps its ISA, so an input and a network built from the same
// requested ISA agree.
FastInput::FastInput(Isa isa) : impl_(std::make_unique<Impl>()) {
  impl_->isa = clamp_isa(isa);
  impl_->kernels = kernels_of(impl_->isa);
}

FastInput::~FastInput() = default;
FastInput::FastInput(FastInput&&) noexcept = default;
FastInput& FastInput::operator=(FastInput&&) noexcept = default;

int FastInput::rows() const { return impl_->rows; }
int FastInput::inputs() const { return impl_->inputs; }
Isa FastInput::isa() const { return impl_->isa; }

void FastInput::assign(const float* inputs, int rows, int stride, int n_inputs) {
  Impl& m = *impl_;
  if (n_inputs < 1) fatal("Error. Input count %i below 1\n", n_inputs);
  if (stride < n_inputs) fatal("Error. Input stride %i below the input count %i\n", stride, n_inputs);
  rows = std::max(rows, 0);
  const int width = m.kernels->width;
  m.rows = rows;
  m.inputs = n_inputs;
  m.batches.clear();
  std::size_t floats = 0;
  std::size_t ints = 0;
  // Batches in the size the kernels take: 20 rows at width 8 give rows 0..15 and 16..19.
  for (int r = 0; r < rows; r += batch_rows(rows, r, width)) {
    const int n = batch_rows(rows, r, width);
    m.batches.push_back(Impl::Batch{r, n, floats, ints, 0});
    // With 5 inputs this needs 6 * batch_span floats: 96 for 16 rows and 48 for 4, so 144 in all;
    // each unit list gets n_inputs + 1 ints.
    floats += static_cast<std::size_t>(n_inputs + 1) * static_cast<std::size_t>(batch_span(n, width));
    ints += static_cast<std::size_t>(n_inputs) + 1;
  }
  // Offsets are fixed first and the buffers sized once; growing drops their content, so prepare
  // fills them only after this.
  m.values.resize(floats);
  m.lists.resize(ints);
  for (Impl::Batch& b : m.batches)
    b.len = m.kernels->prepare(inputs + static_cast<std::ptrdiff_t>(b.row0) * stride, b.nrows, stride, n_inputs,
                               m.values.data() + b.x, m.lists.data() + b.list);
}

void FastNet::evaluate(const FastInput& input, float* out) const {
  const Impl& m = *impl_;
  const FastInput::Impl& in = *input.impl_;
  // The layout depends on the kernels' width, so an input prepared for another ISA or another
  // input count is refused.
  if (in.inputs != inputs() || in.isa != m.isa)
    fatal("Error. Input laid out for %i inputs (%s), network has %i (%s)\n", in.inputs, fastnet_isa_name(in.isa),
          inputs(), fastnet_isa_name(m.isa));
  if (in.rows == 0) return;
  m.reserve_scratch();
  for (const FastInput::Impl::Batch& b : in.batches)
    m.kernels->run(m.view, in.values.data() + b.x, in.lists.data() + b.list, b.len, b.nrows,
                   out + static_cast<std::ptrdiff_t>(b.row0) * outputs(), m.scratch.data(), m.ints.data());
}

void fastnet_logistic(Isa isa, std::span<float> values) {
  const FastKernels* k = kernels_of(clamp_isa(isa));
  const std::size_t w = static_cast<std::size_t>(k->width);
  const std::size_t chunk = 4096;
  AlignedFloats buf(chunk);
  for (std::size_t at = 0; at < values.size(); at += chunk) {
    const std::size_t n = std::min(chunk, values.size() - at);
    std::memcpy(buf.data(), values.data() + at, n * sizeof(float));
    // Rounded up to whole vectors: 10 values at width 8 become 16, with 6 zeros as padding whose
    // results are not copied back.
    const std::size_t padded = (n + w - 1) / w * w;
    std::fill(buf.data() + n, buf.data() + padded, 0.0f);
    k->logistic(buf.data(), static_cast<int>(padded));
    std::memcpy(values.data() + at, buf.data(), n * sizeof(float));
  }
}
