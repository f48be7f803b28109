#include "fastnet.h"

#include <algorithm>
#include <bit>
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

const FastKernels* kernels_of(Isa isa) {
  switch (isa) {
    case Isa::avx512: return fastnet_kernels_avx512();
    case Isa::avx2: return fastnet_kernels_avx2();
    case Isa::portable: break;
  }
  return fastnet_kernels_portable();
}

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

Isa clamp_isa(Isa want) { return want < cpu_best() ? want : cpu_best(); }

// A float buffer whose start is 64-byte aligned; not initialised.
class AlignedFloats {
 public:
  AlignedFloats() = default;
  explicit AlignedFloats(std::size_t n) { resize(n); }
  // Grows to at least n floats; the content is lost when it grows.
  void resize(std::size_t n) {
    if (n <= size_ && store_) return;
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
long batch_span(int nrows, int width) { return nrows > width ? 2L * width : width; }

}  // namespace

int fastnet_group_count(int n_out, int max_group) { return (n_out + max_group - 1) / max_group; }

int fastnet_group_size(int n_out, int max_group, int g) {
  const int groups = fastnet_group_count(n_out, max_group);
  return n_out / groups + (g < n_out % groups ? 1 : 0);
}

std::size_t fastnet_scratch_floats(int width, int max_units) {
  return 3 * (static_cast<std::size_t>(max_units) + 1) * 2 * static_cast<std::size_t>(width);
}

std::optional<Isa> fastnet_isa_named(std::string_view name) {
  for (Isa each : {Isa::portable, Isa::avx2, Isa::avx512})
    if (name == fastnet_isa_name(each)) return each;
  return std::nullopt;
}

Isa fastnet_isa_for(const char* request) {
  const std::optional<Isa> named = request != nullptr ? fastnet_isa_named(request) : std::nullopt;
  return named ? clamp_isa(*named) : cpu_best();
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

// A network's packed weights: made once, then only read, shared by the
// copies of the network (one per thread).
struct PackedNet {
  std::vector<float> weights;     // every layer's packed weights
  std::vector<FastLayer> layers;  // views into weights
  FastNetView view;
  // The first layer transposed for the sparse path (only when every weight
  // is finite): row i holds the weights of every neuron from unit i, P
  // floats, the neurons padded with zeros to whole vectors.
  AlignedFloats first_t;
  int P = 0;
};

struct FastNet::Impl {
  Isa isa;
  const FastKernels* kernels;
  std::shared_ptr<const PackedNet> packed;
  // Working space of evaluate, kept from call to call: allocating it per
  // block costs more than a small network's whole evaluation. A FastNet is
  // used by one thread at a time; its copies have their own.
  mutable AlignedFloats scratch;
  mutable std::vector<int> ints;
  mutable AlignedFloats products, rowbuf;  // the sparse path's
  mutable FirstLayer last = FirstLayer::dense;

  const FastNetView& view() const { return packed->view; }
  void reserve_scratch() const {
    scratch.resize(fastnet_scratch_floats(kernels->width, view().max_units));
    ints.resize(2 * (static_cast<std::size_t>(view().max_units) + 1));
  }
};

FastNet::FastNet(const SYNAPS_ZEL& net) : FastNet(net, fastnet_isa()) {}

FastNet::FastNet(const SYNAPS_ZEL& net, Isa isa) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.isa = clamp_isa(isa);
  m.kernels = kernels_of(m.isa);
  const int nlay = net.nlay;
  bool ok = nlay >= 2 && static_cast<int>(net.wmtx.size()) >= nlay - 1 && net.nper.lo() <= 0 &&
            net.nper.hi() >= nlay - 1;
  int max_units = 0;
  for (int k = 0; ok && k < nlay; ++k) {
    ok = net.nper[k] >= 1;
    if (ok && net.nper[k] > max_units) max_units = net.nper[k];
  }
  for (int k = 0; ok && k + 1 < nlay; ++k) {
    const RangedMatrix<float>& w = net.wmtx[static_cast<std::size_t>(k)];
    ok = w.lo() <= 0 && w.hi() >= net.nper[k + 1] - 1;
    for (int j = 0; ok && j < net.nper[k + 1]; ++j) ok = w[j].lo() <= 0 && w[j].hi() >= net.nper[k];
  }
  if (!ok) fatal("Error. Network layers and weight matrices do not match\n");

  bool finite = true;
  std::size_t total = 0;
  for (int k = 0; k + 1 < nlay; ++k)
    total += (static_cast<std::size_t>(net.nper[k]) + 1) * static_cast<std::size_t>(net.nper[k + 1]);
  auto packed = std::make_shared<PackedNet>();
  PackedNet& pk = *packed;
  pk.weights.reserve(total);
  std::vector<std::size_t> offsets;
  const int max_group = m.kernels->max_group;
  for (int k = 0; k + 1 < nlay; ++k) {
    const RangedMatrix<float>& w = net.wmtx[static_cast<std::size_t>(k)];
    const int n_in = net.nper[k];
    const int n_out = net.nper[k + 1];
    offsets.push_back(pk.weights.size());
    int j0 = 0;
    for (int g = 0; g < fastnet_group_count(n_out, max_group); ++g) {
      const int size = fastnet_group_size(n_out, max_group, g);
      for (int i = 0; i <= n_in; ++i)
        for (int n = 0; n < size; ++n) {
          const float x = w[j0 + n][i];
          finite = finite && std::isfinite(x);
          pk.weights.push_back(x);
        }
      j0 += size;
    }
    pk.layers.push_back(FastLayer{n_in, n_out, nullptr});
  }
  for (std::size_t t = 0; t < pk.layers.size(); ++t) pk.layers[t].w = pk.weights.data() + offsets[t];
  pk.view = FastNetView{nlay, pk.layers.data(), max_units, finite};
  if (finite) {
    const int width = m.kernels->width;
    const int n_in = net.nper[0];
    const int n_out = net.nper[1];
    pk.P = (n_out + width - 1) / width * width;
    const std::size_t P = static_cast<std::size_t>(pk.P);
    pk.first_t.resize((static_cast<std::size_t>(n_in) + 1) * P);
    float* t = pk.first_t.data();
    const RangedMatrix<float>& w = net.wmtx[0];
    for (int i = 0; i <= n_in; ++i)
      for (int j = 0; j < pk.P; ++j)
        t[static_cast<std::size_t>(i) * P + static_cast<std::size_t>(j)] = j < n_out ? w[j][i] : 0.0f;
  }
  m.packed = std::move(packed);
}

FastNet::FastNet(const FastNet& other) : impl_(std::make_unique<Impl>()) {
  impl_->isa = other.impl_->isa;
  impl_->kernels = other.impl_->kernels;
  impl_->packed = other.impl_->packed;
}

FastNet::~FastNet() = default;
FastNet::FastNet(FastNet&&) noexcept = default;
FastNet& FastNet::operator=(FastNet&&) noexcept = default;

int FastNet::inputs() const { return impl_->packed->layers.front().n_in; }
int FastNet::outputs() const { return impl_->packed->layers.back().n_out; }
Isa FastNet::isa() const { return impl_->isa; }
bool FastNet::skips_zeros() const { return impl_->view().skip_zeros; }
FirstLayer FastNet::last_first_layer() const { return impl_->last; }

void FastNet::evaluate(const float* inputs, int rows, int stride, float* outputs) const {
  if (rows <= 0) return;
  if (stride < this->inputs()) fatal("Error. Input stride %i below the input count %i\n", stride, this->inputs());
  const Impl& m = *impl_;
  m.reserve_scratch();
  m.kernels->evaluate(m.view(), inputs, rows, stride, outputs, m.scratch.data(), m.ints.data());
}

namespace {

// Which of a column's runs of `span` values, starting at the offsets asked
// for, hold a value other than +-0: the column's values counted once
// (columns whose values are all nonzero or all zero need no more), else
// running counts of the nonzero values.
class NonzeroRuns {
 public:
  // Returns true when the column's values are all zero or all nonzero.
  bool count(const float* column, long n) {
    n_ = n;
    // On the bits, so that the loop runs on vectors: +-0 are the patterns
    // whose bits other than the sign are all clear.
    std::uint32_t nonzero = 0;
    for (long j = 0; j < n; ++j) nonzero += (std::bit_cast<std::uint32_t>(column[j]) << 1) != 0;
    all_ = nonzero == static_cast<std::uint32_t>(n);
    none_ = nonzero == 0;
    if (all_ || none_) return true;
    running_.resize(static_cast<std::size_t>(n) + 1);
    running_[0] = 0;
    for (long j = 0; j < n; ++j)
      running_[static_cast<std::size_t>(j) + 1] = running_[static_cast<std::size_t>(j)] +
                                                  ((std::bit_cast<std::uint32_t>(column[j]) << 1) != 0);
    return false;
  }
  // Some value of column[at .. at + span) is nonzero (at < n).
  bool any(long at, long span) const {
    if (all_ || none_) return all_;
    const long end = std::min(at + span, n_);
    return running_[static_cast<std::size_t>(end)] != running_[static_cast<std::size_t>(at)];
  }

 private:
  long n_ = 0;
  bool all_ = false;
  bool none_ = true;
  std::vector<int> running_;
};

// Input rows by their values other than +-0 (FastSparseRows), and for
// windows the nonzero values of each position they are listed from.
class SparseRows {
 public:
  // Starts a listing of rows rows with room for `most` units stored in all.
  void begin(int rows, std::size_t most) {
    start_.assign(1, 0);
    start_.reserve(static_cast<std::size_t>(rows) + 1);
    ones_.clear();
    ones_.reserve(static_cast<std::size_t>(rows));
    if (index_.size() < most) {
      index_.resize(most);
      value_.resize(most);
    }
    n_ = 0;
    shared_.clear();
    shared_value_.clear();
  }
  // Appends unit i of the current row unless its value is +-0: stored, and
  // kept by counting it (a branch on the value is mispredicted often).
  void add(int i, float x) {
    index_[n_] = i;
    value_[n_] = x;
    n_ += x != 0.0f;
  }
  // Ends the current row, counting its leading ones.
  void end_row() {
    const std::size_t from = static_cast<std::size_t>(start_.back());
    std::size_t k = from;
    while (k < n_ && value_[k] == 1.0f) ++k;
    ones_.push_back(static_cast<int>(k - from));
    start_.push_back(static_cast<int>(n_));
  }
  // The shared units: unit index0 + c has value values[c] in every row.
  void share(int index0, const float* values, int n) {
    for (int c = 0; c < n; ++c)
      if (values[c] != 0.0f) {
        shared_.push_back(index0 + c);
        shared_value_.push_back(values[c]);
      }
  }
  long entries() const { return static_cast<long>(n_); }
  // At most the units the dense path visits: in each batch of rows (see
  // batch_rows), the units nonzero in some row are at most every row's own,
  // the shared ones and the bias, and at most every unit.
  long dense_lanes(int width, int n_inputs) const {
    const int rows = static_cast<int>(start_.size()) - 1;
    long lanes = 0;
    for (int r = 0; r < rows; r += batch_rows(rows, r, width)) {
      const int n = batch_rows(rows, r, width);
      const long own = start_[static_cast<std::size_t>(r + n)] - start_[static_cast<std::size_t>(r)];
      lanes += std::min<long>(own + static_cast<long>(shared_.size()) + 1, n_inputs + 1L) * batch_span(n, width);
    }
    return lanes;
  }
  int shared() const { return static_cast<int>(shared_.size()); }
  FastSparseRows view() const {
    return FastSparseRows{start_.data(),
                          ones_.data(),
                          index_.data(),
                          value_.data(),
                          shared_.data(),
                          shared_value_.data(),
                          static_cast<int>(shared_.size())};
  }

  // Rows that are windows (FastInput::assign_windows): the positions they
  // read listed once, every row's window then from its positions' lists.
  void list_windows(std::span<const float> units, int width, long first, int window, int rows) {
    const long positions = (window + width - 1) / width;
    const long base = first - (rows - 1);  // the lowest position read
    const long npos = rows - 1 + positions;
    pos_start_.resize(static_cast<std::size_t>(npos) + 1);
    pos_unit_.resize(static_cast<std::size_t>(npos * width));
    pos_value_.resize(pos_unit_.size());
    // A position's values other than +-0 found 64 at a time as the bits of
    // a mask (a position of one-hot letters has one).
    std::size_t k = 0;
    pos_start_[0] = 0;
    for (long q = 0; q < npos; ++q) {
      const std::size_t u0 = static_cast<std::size_t>((base + q) * width);
      const int here = static_cast<int>(
          std::min<std::size_t>(static_cast<std::size_t>(width), units.size() - std::min(units.size(), u0)));
      const float* pos = units.data() + u0;
      for (int v0 = 0; v0 < here; v0 += 64) {
        const int n = std::min(here - v0, 64);
        std::uint64_t nonzero = 0;
        for (int v = 0; v < n; ++v) nonzero |= static_cast<std::uint64_t>(pos[v0 + v] != 0.0f) << v;
        for (; nonzero != 0; nonzero &= nonzero - 1) {
          const int v = v0 + std::countr_zero(nonzero);
          pos_unit_[k] = v;
          pos_value_[k] = pos[v];
          ++k;
        }
      }
      pos_start_[static_cast<std::size_t>(q) + 1] = static_cast<int>(k);
    }
    window_ = window;
    width_ = width;
    positions_ = static_cast<int>(positions);
    rows_ = rows;
  }
  // Appends row r's window from the lists of list_windows: whole positions,
  // then the last one up to the window's end.
  void add_window(int r) {
    const std::size_t s = static_cast<std::size_t>(rows_ - 1 - r);
    for (int p = 0; p < positions_; ++p) {
      const int at = p * width_;
      const int end = pos_start_[s + static_cast<std::size_t>(p) + 1];
      for (int e = pos_start_[s + static_cast<std::size_t>(p)]; e < end; ++e) {
        const int i = at + pos_unit_[static_cast<std::size_t>(e)];
        if (i >= window_) return;
        index_[n_] = i;
        value_[n_] = pos_value_[static_cast<std::size_t>(e)];
        ++n_;
      }
    }
  }
  // The values the listed windows were made from, zeros where nothing is
  // listed: units, the positions the rows read (row r's window from
  // position rows - 1 - r), and the rows' tails of n_inputs - window values.
  // Only +-0 are left out of the lists, and a +-0 input adds nothing to a
  // sum in either sign, so the windows laid out from them give the same bits.
  void unlist_windows(std::vector<float>& units, std::vector<float>& tail, int n_inputs) const {
    const std::size_t npos = pos_start_.size() - 1;
    units.assign(npos * static_cast<std::size_t>(width_), 0.0f);
    for (std::size_t q = 0; q < npos; ++q)
      for (int e = pos_start_[q]; e < pos_start_[q + 1]; ++e)
        units[q * static_cast<std::size_t>(width_) + static_cast<std::size_t>(pos_unit_[static_cast<std::size_t>(e)])] =
            pos_value_[static_cast<std::size_t>(e)];
    const std::size_t ntail = static_cast<std::size_t>(n_inputs - window_);
    tail.assign(static_cast<std::size_t>(rows_) * ntail, 0.0f);
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows_); ++r) {
      float* row = tail.data() + r * ntail;
      for (int e = start_[r]; e < start_[r + 1]; ++e)
        if (index_[static_cast<std::size_t>(e)] >= window_)
          row[index_[static_cast<std::size_t>(e)] - window_] = value_[static_cast<std::size_t>(e)];
      for (std::size_t k = 0; k < shared_.size(); ++k) row[shared_[k] - window_] = shared_value_[k];
    }
  }
  int width() const { return width_; }
  int window() const { return window_; }

 private:
  std::vector<int> start_, ones_, index_, shared_;
  std::vector<float> value_, shared_value_;
  std::size_t n_ = 0;
  std::vector<int> pos_start_, pos_unit_;
  std::vector<float> pos_value_;
  int window_ = 0, width_ = 1, positions_ = 0, rows_ = 0;
};

// The first column of the longest run of columns up to n that hold the
// same bits in every row: row by row against the first, the run found so
// far compared whole (rows of one sequence share it), and only when it
// differs column by column from the end down.
int shared_from(const float* in, int rows, long stride, int n) {
  int c = 0;
  for (int r = 1; r < rows && c < n; ++r) {
    const float* row = in + r * stride;
    if (std::memcmp(row + c, in + c, static_cast<std::size_t>(n - c) * sizeof(float)) == 0) continue;
    int k = n;
    while (k > c && std::memcmp(row + k - 1, in + k - 1, sizeof(float)) == 0) --k;
    c = k;
  }
  return c;
}

int count_nonzero(const float* in, long n) {
  int k = 0;
  for (long i = 0; i < n; ++i) k += in[i] != 0.0f;
  return k;
}

}  // namespace

struct FastInput::Impl {
  struct Batch {
    int row0;  // first row
    int nrows;
    std::size_t x;     // offset of its layout in values
    std::size_t list;  // offset of its unit list in lists (units when windowed)
    int len;           // length of the unit list
  };
  Isa isa;
  const FastKernels* kernels;
  int rows = 0;
  int inputs = 0;
  AlignedFloats values;
  std::vector<int> lists;
  std::vector<Batch> batches;
  // Windows (assign_windows): every unit of a row, bias last, at its offset
  // from a batch's base (values + row0); each batch's units that are nonzero
  // in some row.
  bool windowed = false;
  std::vector<FastUnit> all_units;
  std::vector<FastUnit> units;
  struct Reads {
    int column;  // the column a unit reads (window value v, or width + tail unit)
    long first;  // where it starts for the first row
  };
  std::vector<Reads> first_of;    // per unit, bias excluded
  std::vector<NonzeroRuns> runs;  // per column
  std::vector<float> spare;       // units completed with zeros, when cut short
  // The rows by their nonzero values, when listed (see listed_sparse).
  FirstLayer path = FirstLayer::automatic;
  bool listed = false;
  SparseRows sparse;
  long dense_lanes = 0;  // units the dense path visits, over every batch (a lane each)
  // Listed windows are laid out for the dense path only when a network
  // takes it, from the values the lists hold.
  bool laid_out = true;
  std::vector<float> listed_units, listed_tail;
  void lay_out(std::span<const float> units, int width, long first, int window, std::span<const float> tail);
  void lay_out_listed();

  // The units the dense path visits in the batches laid out.
  long batch_lanes() const {
    long lanes = 0;
    for (const Batch& b : batches) lanes += static_cast<long>(b.len) * batch_span(b.nrows, kernels->width);
    return lanes;
  }
  // The sparse path does less for a network of n_out neurons (P with the
  // padding): each row's entries, the shared products and the bias across
  // P neurons (and the sums transposed), against the units the dense path
  // visits, each across every neuron for a lane.
  bool sparse_pays(int P, int n_out) const {
    const long lanes = (sparse.entries() + static_cast<long>(rows) * (sparse.shared() + 2) + sparse.shared()) * P;
    return lanes < dense_lanes * n_out;
  }
  // Whether to list the rows by their nonzero values, from the nonzeros
  // of a few rows spread over the block: a row must have well below the
  // units the dense path visits per row for the sparse path to pay.
  template <class Count>
  bool worth_listing(long dense, Count count) const {
    if (path != FirstLayer::automatic) return path == FirstLayer::sparse;
    long nonzero = 0;
    const int samples = std::min(rows, 3);
    for (int k = 0; k < samples; ++k) nonzero += count(samples == 1 ? 0 : k * (rows - 1) / (samples - 1));
    return 5 * nonzero * rows < 3L * samples * dense;
  }
};

FastInput::FastInput(Isa isa) : impl_(std::make_unique<Impl>()) {
  impl_->isa = clamp_isa(isa);
  impl_->kernels = kernels_of(impl_->isa);
}

FastInput::~FastInput() = default;
FastInput::FastInput(FastInput&&) noexcept = default;
FastInput& FastInput::operator=(FastInput&&) noexcept = default;

void FastInput::set_first_layer(FirstLayer path) { impl_->path = path; }
bool FastInput::listed_sparse() const { return impl_->listed; }
int FastInput::rows() const { return impl_->rows; }
int FastInput::inputs() const { return impl_->inputs; }
Isa FastInput::isa() const { return impl_->isa; }

void FastInput::assign(const float* inputs, int rows, int stride, int n_inputs) {
  Impl& m = *impl_;
  if (n_inputs < 1) fatal("Error. Input count %i below 1\n", n_inputs);
  if (stride < n_inputs) fatal("Error. Input stride %i below the input count %i\n", stride, n_inputs);
  rows = std::max(rows, 0);
  const int width = m.kernels->width;
  m.windowed = false;
  m.rows = rows;
  m.inputs = n_inputs;
  m.batches.clear();
  std::size_t floats = 0;
  std::size_t ints = 0;
  for (int r = 0; r < rows; r += batch_rows(rows, r, width)) {
    const int n = batch_rows(rows, r, width);
    m.batches.push_back(Impl::Batch{r, n, floats, ints, 0});
    floats += static_cast<std::size_t>(n_inputs + 1) * static_cast<std::size_t>(batch_span(n, width));
    ints += static_cast<std::size_t>(n_inputs) + 1;
  }
  m.values.resize(floats);
  m.lists.resize(ints);
  for (Impl::Batch& b : m.batches)
    b.len = m.kernels->prepare(inputs + static_cast<std::ptrdiff_t>(b.row0) * stride, b.nrows, stride, n_inputs,
                               m.values.data() + b.x, m.lists.data() + b.list);
  m.dense_lanes = m.batch_lanes();
  m.laid_out = true;
  m.listed = rows > 0 && m.worth_listing(m.dense_lanes, [&](int r) {
    return count_nonzero(inputs + static_cast<long>(r) * stride, n_inputs);
  });
  if (!m.listed) return;
  const int shared = shared_from(inputs, rows, stride, n_inputs);
  m.sparse.begin(rows, static_cast<std::size_t>(rows) * static_cast<std::size_t>(shared));
  for (int r = 0; r < rows; ++r) {
    const float* row = inputs + static_cast<long>(r) * stride;
    for (int i = 0; i < shared; ++i) m.sparse.add(i, row[i]);
    m.sparse.end_row();
  }
  m.sparse.share(shared, inputs + shared, n_inputs - shared);
}

void FastInput::assign_windows(std::span<const float> units, int width, long first, int window,
                               std::span<const float> tail, int rows, int n_inputs) {
  Impl& m = *impl_;
  rows = std::max(rows, 0);
  const long ntail = static_cast<long>(n_inputs) - window;
  if (width < 1 || window < 0 || n_inputs < 1 || ntail < 0 || first < rows - 1L ||
      first * width + window > static_cast<long>(units.size()) ||
      static_cast<long>(rows) * ntail > static_cast<long>(tail.size()))
    fatal("Error. Windows of %i values over %zu units (%i a position, from %li) do not fit %i rows of %i inputs\n",
          window, units.size(), width, first, rows, n_inputs);
  m.windowed = true;
  m.rows = rows;
  m.inputs = n_inputs;
  m.batches.clear();
  m.listed = false;
  m.laid_out = true;
  if (rows == 0) return;
  // Listed when the rows look sparse (their own dense estimate: every unit);
  // then laid out for the dense path only if a network takes it.
  const long in_units = static_cast<long>(units.size());
  m.listed = m.worth_listing(static_cast<long>(rows) * (n_inputs + 1), [&](int r) {
    const long at = (first - r) * width;
    return count_nonzero(units.data() + at, std::min<long>(window, in_units - at)) +
           count_nonzero(tail.data() + r * ntail, ntail);
  });
  if (!m.listed) {
    m.lay_out(units, width, first, window, tail);
    return;
  }
  const int shared = shared_from(tail.data(), rows, ntail, static_cast<int>(ntail));
  m.sparse.begin(rows, static_cast<std::size_t>(rows) * static_cast<std::size_t>(window + shared));
  m.sparse.list_windows(units, width, first, window, rows);
  for (int r = 0; r < rows; ++r) {
    m.sparse.add_window(r);
    const float* row = tail.data() + r * ntail;
    for (int t = 0; t < shared; ++t) m.sparse.add(window + t, row[t]);
    m.sparse.end_row();
  }
  m.sparse.share(window + shared, tail.data() + shared, static_cast<int>(ntail) - shared);
  m.dense_lanes = m.sparse.dense_lanes(m.kernels->width, n_inputs);
  m.laid_out = false;
}

void FastInput::Impl::lay_out_listed() {
  if (laid_out) return;
  sparse.unlist_windows(listed_units, listed_tail, inputs);
  lay_out(listed_units, sparse.width(), rows - 1, sparse.window(), listed_tail);
  laid_out = true;
}

void FastInput::Impl::lay_out(std::span<const float> from_units, int width, long first, int window,
                              std::span<const float> tail) {
  Impl& m = *this;
  const int n_inputs = m.inputs;
  const long ntail = static_cast<long>(n_inputs) - window;
  const int W = m.kernels->width;
  // Unit i < window is value v = i % width of window position p = i / width:
  // row r reads units[(first - r + p) * width + v]. Column v holds, at j,
  // the value v of position first + P - 1 - j, so that unit (p, v) for the
  // rows r0, r0 + 1, ... is column v from j = P - 1 - p + r0 on. A batch
  // reads up to 2W values from its first row: every column runs 2W values
  // past the last row, zeros.
  const long P = (window + width - 1) / width;
  const long J = (P - 1 + rows + 2L * W + 15) / 16 * 16;
  const long J2 = (rows + 2L * W + 15) / 16 * 16;
  const std::size_t tail_at = static_cast<std::size_t>(width) * static_cast<std::size_t>(J);
  const std::size_t ones_at = tail_at + static_cast<std::size_t>(ntail) * static_cast<std::size_t>(J2);
  m.values.resize(ones_at + static_cast<std::size_t>(J2));
  float* v0 = m.values.data();
  const long filled = P == 0 ? 0 : P - 1 + rows;  // columns' values taken from units
  if (filled > 0) {
    // Column j is position first + P - 1 - j: the rows of units read
    // backwards. When the units end inside that first position (a window
    // ending inside its last position), the positions are copied first,
    // completed with zeros.
    const std::size_t bottom = static_cast<std::size_t>(first - rows + 1) * static_cast<std::size_t>(width);
    const std::size_t need = static_cast<std::size_t>(filled) * static_cast<std::size_t>(width);
    const float* from = from_units.data() + bottom;
    if (from_units.size() - bottom < need) {
      m.spare.assign(need, 0.0f);
      std::copy(from_units.begin() + static_cast<std::ptrdiff_t>(bottom), from_units.end(), m.spare.begin());
      from = m.spare.data();
    }
    m.kernels->transpose(from + need - static_cast<std::size_t>(width), static_cast<int>(filled),
                         -static_cast<long>(width), width, v0, J);
  } else {
    std::fill(v0, v0 + tail_at, 0.0f);
  }
  if (ntail > 0) m.kernels->transpose(tail.data(), rows, ntail, static_cast<int>(ntail), v0 + tail_at, J2);
  std::fill(v0 + ones_at, v0 + ones_at + J2, 1.0f);

  // Every unit's offset, and the column and first value it reads: window
  // units column v from P - 1 - p, tail units their own column from 0.
  m.all_units.clear();
  m.first_of.clear();
  for (int i = 0, p = 0; i < window; ++p)
    for (int v = 0; v < width && i < window; ++v, ++i) {
      m.all_units.push_back(FastUnit{v * J + (P - 1 - p), i});
      m.first_of.push_back(Impl::Reads{v, P - 1 - p});
    }
  for (long t = 0; t < ntail; ++t) {
    m.all_units.push_back(FastUnit{static_cast<long>(tail_at) + t * J2, static_cast<int>(window + t)});
    m.first_of.push_back(Impl::Reads{static_cast<int>(width + t), 0});
  }
  m.all_units.push_back(FastUnit{static_cast<long>(ones_at), n_inputs});

  // The units nonzero in some row of each batch. When no column mixes zeros
  // and nonzeros, every batch visits the same from_units.
  m.runs.resize(static_cast<std::size_t>(width + ntail));
  bool uniform = true;
  for (int v = 0; v < width; ++v)
    uniform &= m.runs[static_cast<std::size_t>(v)].count(v0 + static_cast<std::size_t>(v) * J, filled);
  for (long t = 0; t < ntail; ++t)
    uniform &= m.runs[static_cast<std::size_t>(width + t)].count(v0 + tail_at + static_cast<std::size_t>(t) * J2, rows);
  // Each batch's list written in place, every unit stored and kept or
  // overwritten by the next (the keeping of end units changes from batch
  // to batch, a branch on it is mispredicted often).
  const std::size_t room = static_cast<std::size_t>(n_inputs) + 1;
  const std::size_t nlists = uniform ? 1 : static_cast<std::size_t>((rows + 2 * W - 1) / (2 * W)) + 1;
  if (m.units.size() < nlists * room) m.units.resize(nlists * room);
  for (int r = 0; r < rows; r += batch_rows(rows, r, W)) {
    const int n = batch_rows(rows, r, W);
    if (uniform && r > 0) {
      m.batches.push_back(Impl::Batch{r, n, 0, 0, m.batches.front().len});
      continue;
    }
    const std::size_t start = m.batches.size() * room;
    FastUnit* list = m.units.data() + start;
    int len = 0;
    for (int i = 0; i < n_inputs; ++i) {
      const Impl::Reads& f = m.first_of[static_cast<std::size_t>(i)];
      list[len] = m.all_units[static_cast<std::size_t>(i)];
      len += m.runs[static_cast<std::size_t>(f.column)].any(f.first + r, n) ? 1 : 0;
    }
    list[len++] = m.all_units[static_cast<std::size_t>(n_inputs)];
    m.batches.push_back(Impl::Batch{r, n, 0, start, len});
  }
}

void FastNet::evaluate(const FastInput& input, float* out) const {
  const Impl& m = *impl_;
  FastInput::Impl& in = *input.impl_;  // windows are laid out for the dense path on first use
  if (in.inputs != inputs() || in.isa != m.isa)
    fatal("Error. Input laid out for %i inputs (%s), network has %i (%s)\n", in.inputs, fastnet_isa_name(in.isa),
          inputs(), fastnet_isa_name(m.isa));
  m.last = FirstLayer::dense;
  if (in.rows == 0) return;
  m.reserve_scratch();
  const PackedNet& pk = *m.packed;
  if (in.listed && pk.P > 0 &&
      (in.path == FirstLayer::sparse ||
       (in.path == FirstLayer::automatic && in.sparse_pays(pk.P, pk.layers.front().n_out)))) {
    const std::size_t P = static_cast<std::size_t>(pk.P);
    m.products.resize(static_cast<std::size_t>(std::max(in.sparse.shared(), 1)) * P);
    m.rowbuf.resize(2 * static_cast<std::size_t>(m.kernels->width) * P);
    m.kernels->run_sparse(m.view(), pk.first_t.data(), pk.P, in.sparse.view(), in.rows, out, m.products.data(),
                          m.rowbuf.data(), m.scratch.data(), m.ints.data());
    m.last = FirstLayer::sparse;
    return;
  }
  in.lay_out_listed();
  if (in.windowed) {
    for (const FastInput::Impl::Batch& b : in.batches) {
      const FastUnit* units = m.view().skip_zeros ? in.units.data() + b.list : in.all_units.data();
      const int len = m.view().skip_zeros ? b.len : static_cast<int>(in.all_units.size());
      m.kernels->run_units(m.view(), in.values.data() + b.row0, units, len, b.nrows,
                           out + static_cast<std::ptrdiff_t>(b.row0) * outputs(), m.scratch.data(), m.ints.data());
    }
    return;
  }
  for (const FastInput::Impl::Batch& b : in.batches)
    m.kernels->run(m.view(), in.values.data() + b.x, in.lists.data() + b.list, b.len, b.nrows,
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
    const std::size_t padded = (n + w - 1) / w * w;
    std::fill(buf.data() + n, buf.data() + padded, 0.0f);
    k->logistic(buf.data(), static_cast<int>(padded));
    std::memcpy(values.data() + at, buf.data(), n * sizeof(float));
  }
}
