#include "fastnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "nnutils.h"
#include "test_util.h"
#include "xyzutils.h"

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A network of the given layer sizes with weights drawn uniformly from
// [-scale, scale].
std::unique_ptr<SYNAPS_ZEL> random_net(const std::vector<int>& sizes, unsigned seed, float scale = 1.0f) {
  auto net = std::make_unique<SYNAPS_ZEL>();
  net->nlay = static_cast<int>(sizes.size());
  net->nper = ivector(0, net->nlay - 1);
  for (int k = 0; k < net->nlay; ++k) net->nper[k] = sizes[static_cast<std::size_t>(k)];
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-scale, scale);
  for (int k = 0; k + 1 < net->nlay; ++k) {
    RangedMatrix<float> m = fmatrix(0, sizes[k + 1] - 1, 0, sizes[k]);
    for (int j = 0; j < sizes[k + 1]; ++j)
      for (int i = 0; i <= sizes[k]; ++i) m[j][i] = dist(gen);
    net->wmtx.push_back(std::move(m));
  }
  return net;
}

float quiet(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  b |= 0x00400000u;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// s + a * w with the operands in this order. When two NaNs meet, the
// processor returns the first one (quieted); the compiler may swap the
// operands of a plain a * w or s + p, so the order is spelt out here.
float mul_in_order(float a, float w) {
  if (std::isnan(a)) return quiet(a);
  if (std::isnan(w)) return quiet(w);
  return a * w;
}
float add_in_order(float s, float p) {
  if (std::isnan(s)) return quiet(s);
  if (std::isnan(p)) return quiet(p);
  return s + p;
}

// The plain evaluation, one row at a time: sums in increasing input order,
// the bias unit last, each product rounded before it is added.
std::vector<float> reference(const SYNAPS_ZEL& net, const std::vector<float>& in, int rows, int stride) {
  std::vector<float> out;
  for (int r = 0; r < rows; ++r) {
    std::vector<float> a(in.begin() + static_cast<long>(r) * stride,
                         in.begin() + static_cast<long>(r) * stride + net.nper[0]);
    a.push_back(1.0f);
    for (int k = 1; k < net.nlay; ++k) {
      std::vector<float> next(static_cast<std::size_t>(net.nper[k]) + 1, 1.0f);
      for (int j = 0; j < net.nper[k]; ++j) {
        float s = 0.0f;
        for (int i = 0; i <= net.nper[k - 1]; ++i)
          s = add_in_order(
              s, mul_in_order(a[static_cast<std::size_t>(i)], net.wmtx[static_cast<std::size_t>(k - 1)][j][i]));
        next[static_cast<std::size_t>(j)] = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(s))));
      }
      a = std::move(next);
    }
    out.insert(out.end(), a.begin(), a.end() - 1);
  }
  return out;
}

std::vector<Isa> isas() {
  std::vector<Isa> all;
  for (Isa isa : {Isa::portable, Isa::avx2, Isa::avx512})
    if (fastnet_isa_supported(isa)) all.push_back(isa);
  return all;
}

// Per row: dense, wide and onehot draw each value on its own; letters has
// exactly one 1 (a one-hot letter or end unit); pasted a one-hot letter in
// all but the last value and a value (sometimes 0, sometimes 1) in the last;
// mixed one or two values (sometimes 1) in random places.
enum class Fill { dense, wide, onehot, special, letters, pasted, mixed };

const FirstLayer kPaths[] = {FirstLayer::automatic, FirstLayer::dense, FirstLayer::sparse};

const char* path_name(FirstLayer path) {
  return path == FirstLayer::dense ? "dense" : path == FirstLayer::sparse ? "sparse" : "automatic";
}

// The path a network took for `path`: a forced one, unless the sparse one
// is forced on weights that are not all finite.
void expect_path_taken(const FastNet& net, FirstLayer path) {
  if (path == FirstLayer::automatic) return;
  const bool sparse = path == FirstLayer::sparse && net.skips_zeros();
  EXPECT_EQ(net.last_first_layer(), sparse ? FirstLayer::sparse : FirstLayer::dense);
}

// rows x stride inputs; the columns past the network's inputs hold garbage
// that must never be read into a sum.
std::vector<float> make_inputs(int rows, int n, int stride, Fill fill, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> in(static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride), kNan);
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < n; ++i) {
      float& x = in[static_cast<std::size_t>(r) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(i)];
      const float u = unit(gen);
      switch (fill) {
        case Fill::dense: x = u; break;
        case Fill::wide: x = (u - 0.5f) * 40.0f; break;
        case Fill::onehot: x = u < 0.08f ? 1.0f : u < 0.1f ? unit(gen) : u < 0.5f ? -0.0f : 0.0f; break;
        case Fill::special: {
          const float pick[] = {0.0f, -0.0f, kNan, -kNan, kInf, -kInf, 1.0f, u, -u, 1e-40f, 3e38f};
          x = pick[gen() % (sizeof pick / sizeof pick[0])];
          break;
        }
        case Fill::letters:
        case Fill::pasted:
        case Fill::mixed: x = (gen() & 1) != 0 ? 0.0f : -0.0f; break;
      }
    }
  for (int r = 0; r < rows && n > 0; ++r) {
    float* row = in.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
    const int letters = fill == Fill::pasted && n > 1 ? n - 1 : n;
    const float value = unit(gen) < 0.2f ? 1.0f : unit(gen) - 0.5f;
    switch (fill) {
      case Fill::letters: row[gen() % static_cast<unsigned>(n)] = 1.0f; break;
      case Fill::pasted:
        row[gen() % static_cast<unsigned>(letters)] = 1.0f;
        row[n - 1] = unit(gen) < 0.2f ? 0.0f : value;
        break;
      case Fill::mixed:
        row[gen() % static_cast<unsigned>(n)] = value;
        if ((gen() & 1) != 0) row[gen() % static_cast<unsigned>(n)] = unit(gen) < 0.3f ? 1.0f : unit(gen) * 4.0f - 2.0f;
        break;
      default: break;
    }
  }
  return in;
}

// Bits of every output through FastNet on every instruction set against the reference.
void expect_same_bits(const SYNAPS_ZEL& net, const std::vector<float>& in, int rows, int stride) {
  const std::vector<float> want = reference(net, in, rows, stride);
  for (Isa isa : isas()) {
    SCOPED_TRACE(fastnet_isa_name(isa));
    FastNet fast(net, isa);
    ASSERT_EQ(fast.isa(), isa);
    ASSERT_EQ(fast.inputs(), net.nper[0]);
    ASSERT_EQ(fast.outputs(), net.nper[net.nlay - 1]);
    std::vector<float> got(want.size() + 1, 12345.0f);
    fast.evaluate(in.data(), rows, stride, got.data());
    EXPECT_EQ(got.back(), 12345.0f) << "wrote past the outputs";
    got.pop_back();
    int bad = 0;
    for (std::size_t k = 0; k < want.size(); ++k)
      if (std::memcmp(&got[k], &want[k], sizeof(float)) != 0 && bad++ < 5)
        ADD_FAILURE() << "output " << k << ": want " << want[k] << " got " << got[k];
    EXPECT_EQ(bad, 0);
    // Laid out beforehand, as an ensemble shares its input, on each path
    // of the first layer.
    for (FirstLayer path : kPaths) {
      SCOPED_TRACE(path_name(path));
      FastInput laid(isa);
      laid.set_first_layer(path);
      laid.assign(in.data(), rows, stride, net.nper[0]);
      ASSERT_EQ(laid.rows(), rows);
      std::vector<float> again(want.size(), 12345.0f);
      fast.evaluate(laid, again.data());
      EXPECT_EQ(std::memcmp(again.data(), want.data(), want.size() * sizeof(float)), 0) << "through FastInput";
      expect_path_taken(fast, path);
    }
  }
}

TEST(FastNet, HandComputedThreeLayerNetwork) {
  // 3-2-1, every weight 1, input 0 0 0: hidden 1/(1+e^-1), output of 2.462117.
  auto net = random_net({3, 2, 1}, 1);
  for (auto& m : net->wmtx)
    for (auto& row : m)
      for (float& w : row) w = 1.0f;
  const std::vector<float> in = {0.0f, 0.0f, 0.0f};
  const float h = static_cast<float>(1.0 / (1.0 + std::exp(-1.0)));
  const float want = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(h + h + 1.0f))));
  for (Isa isa : isas()) {
    SCOPED_TRACE(fastnet_isa_name(isa));
    float out = 0.0f;
    FastNet(*net, isa).evaluate(in.data(), 1, 3, &out);
    EXPECT_EQ(out, want);
    EXPECT_NEAR(out, 0.921443, 5e-7);
  }
}

TEST(FastNet, ZeroWeightsGiveOneHalf) {
  auto net = random_net({7, 5, 4}, 2, 0.0f);
  const std::vector<float> in = make_inputs(20, 7, 7, Fill::wide, 3);
  for (Isa isa : isas()) {
    std::vector<float> out(20 * 4);
    FastNet(*net, isa).evaluate(in.data(), 20, 7, out.data());
    for (float y : out) EXPECT_EQ(y, 0.5f) << fastnet_isa_name(isa);
  }
}

TEST(FastNet, MatchesPlainEvaluationBitForBit) {
  struct Case {
    std::vector<int> sizes;
    float scale;
    Fill fill;
    int rows;
    int extra_stride;
    const char* why;
  };
  const Case cases[] = {
      {{337, 60, 3}, 0.3f, Fill::dense, 70, 0, "profile shape, dense"},
      {{337, 60, 3}, 0.3f, Fill::onehot, 45, 3, "profile shape, one-hot rows with zeros and -0"},
      {{5, 1}, 1.0f, Fill::dense, 17, 0, "two layers, one output"},
      {{13, 17}, 2.0f, Fill::wide, 33, 1, "two layers, 17 outputs"},
      {{40, 19, 7, 1}, 1.0f, Fill::dense, 31, 0, "four layers"},
      {{100, 13, 26, 5}, 3.0f, Fill::onehot, 64, 2, "four layers, sparse"},
      {{21, 29, 2}, 8.0f, Fill::wide, 16, 0, "large sums saturate the logistic"},
      {{1, 1}, 1.0f, Fill::dense, 1, 0, "one unit, one row"},
      {{9, 25, 3}, 1.0f, Fill::special, 50, 4, "inputs with NaN, infinities, huge and denormal values"},
      {{50, 12, 3}, 1.0f, Fill::onehot, 200, 0, "many batches"},
      {{21, 40, 3}, 0.5f, Fill::letters, 130, 0, "one letter a row, 40 neurons"},
      {{22, 70, 2}, 0.5f, Fill::pasted, 50, 1, "a letter and a value, more neurons than the registers hold"},
      {{60, 9, 4}, 2.0f, Fill::mixed, 70, 0, "one or two values a row, some of them 1"},
  };
  unsigned seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto net = random_net(c.sizes, seed++, c.scale);
    const int stride = c.sizes[0] + c.extra_stride;
    for (int rows : {c.rows, 1, 15, 16, 17, 32, 33}) {
      SCOPED_TRACE("rows " + std::to_string(rows));
      expect_same_bits(*net, make_inputs(rows, c.sizes[0], stride, c.fill, seed++), rows, stride);
    }
  }
}

TEST(FastNet, NonFiniteWeightsAreNeverSkipped) {
  // 0 * NaN and 0 * inf are NaN: a zero input must still be multiplied.
  for (float bad : {kNan, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    auto net = random_net({30, 20, 2}, 77);
    net->wmtx[0][3][4] = bad;
    net->wmtx[1][1][7] = bad;
    EXPECT_FALSE(FastNet(*net, Isa::portable).skips_zeros());
    for (Fill fill : {Fill::onehot, Fill::special}) expect_same_bits(*net, make_inputs(40, 30, 30, fill, 78), 40, 30);
  }
  EXPECT_TRUE(FastNet(*random_net({30, 20, 2}, 77), Isa::portable).skips_zeros());
}

TEST(FastInput, ServesSeveralNetworksAndIsReused) {
  auto a = random_net({23, 19, 3}, 41);
  auto b = random_net({23, 7, 5, 2}, 42);
  for (Isa isa : isas()) {
    SCOPED_TRACE(fastnet_isa_name(isa));
    FastInput laid(isa);
    for (int rows : {70, 5, 33}) {  // shrinking and growing again
      const std::vector<float> in = make_inputs(rows, 23, 25, Fill::onehot, static_cast<unsigned>(rows));
      laid.assign(in.data(), rows, 25, 23);
      for (const SYNAPS_ZEL* net : {a.get(), b.get()}) {
        const std::vector<float> want = reference(*net, in, rows, 25);
        std::vector<float> got(want.size());
        FastNet(*net, isa).evaluate(laid, got.data());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0) << "rows " << rows;
      }
    }
  }
}

// Rows built from windows as FastInput::assign_windows describes them:
// row r is units[(first - r) * width + i] for i < window, then its tail.
std::vector<float> window_rows(const std::vector<float>& units, int width, long first, int window,
                               const std::vector<float>& tail, int rows, int n) {
  std::vector<float> in;
  const int ntail = n - window;
  for (int r = 0; r < rows; ++r) {
    for (int i = 0; i < window; ++i) in.push_back(units[static_cast<std::size_t>((first - r) * width + i)]);
    for (int t = 0; t < ntail; ++t) in.push_back(tail[static_cast<std::size_t>(r * ntail + t)]);
  }
  return in;
}

TEST(FastInput, WindowsGiveTheBitsOfTheirRows) {
  // The tail: dense values in every row, or a sequence's (two position
  // values of each row's own, then values every row shares: size and
  // composition, some 0 and some 1), or only shared values.
  enum class Tail { dense, sequence, shared };
  struct Case {
    int width, window, ntail, rows, hidden;
    Fill fill;
    bool end_units;  // the last unit of a position is 1 near the ends, else 0
    const char* why;
    Tail kind = Tail::dense;
  };
  const Case cases[] = {
      {22, 15 * 22, 24, 128, 60, Fill::dense, true, "profile windows with end units, position and composition"},
      {21, 15 * 21, 0, 300, 12, Fill::onehot, true, "one-hot letters, no tail, many batches"},
      {5, 7 * 5 - 3, 4, 40, 9, Fill::dense, false, "a window cut short inside its last position"},
      {3, 0, 6, 33, 5, Fill::wide, false, "no window at all"},
      {4, 9 * 4, 0, 1, 7, Fill::special, false, "one row, NaN, infinities, denormals"},
      {1, 31, 2, 17, 3, Fill::onehot, false, "one unit a position, a window wider than a vector"},
      {6, 3 * 6, 1, 16, 20, Fill::onehot, true, "one full vector of rows"},
      {70, 3 * 70, 2, 20, 8, Fill::onehot, true, "positions of more than 64 values"},
      {22, 15 * 22, 25, 250, 40, Fill::letters, true, "one-hot letters with end units, a sequence's tail",
       Tail::sequence},
      {22, 15 * 22, 25, 7, 40, Fill::letters, true, "the same, a few rows", Tail::sequence},
      {22, 9 * 22, 0, 40, 70, Fill::pasted, false, "letters pasted with values, no tail"},
      {8, 11 * 8, 5, 90, 33, Fill::mixed, false, "one or two values a position", Tail::sequence},
      {5, 0, 23, 60, 40, Fill::dense, false, "only the inputs every row shares", Tail::shared},
      {5, 0, 3, 1, 17, Fill::dense, false, "one row, shared values only", Tail::shared},
  };
  unsigned seed = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int n = c.window + c.ntail;
    const int positions = (c.window + c.width - 1) / c.width;
    const long first = c.rows - 1 + 3;  // units before and after the rows' windows
    const long npos = first + positions + 2;
    std::vector<float> units = make_inputs(static_cast<int>(npos), c.width, c.width, c.fill, seed++);
    if (c.end_units)
      for (long k = 0; k < npos; ++k) {
        float* pos = units.data() + k * c.width;
        const bool end = k < 8 || k > npos - 9;
        // One-hot letters: the end unit alone, or a letter other than it.
        if (c.fill == Fill::letters && (end || pos[c.width - 1] != 0.0f)) {
          std::fill(pos, pos + c.width, 0.0f);
          pos[end ? c.width - 1 : k % (c.width - 1)] = 1.0f;
        }
        pos[c.width - 1] = end ? 1.0f : 0.0f;
      }
    std::vector<float> tail = make_inputs(c.rows, c.ntail, c.ntail, Fill::dense, seed++);
    const int own = c.kind == Tail::dense ? c.ntail : c.kind == Tail::sequence ? std::min(2, c.ntail) : 0;
    for (int r = 0; r < c.rows; ++r)
      for (int t = own; t < c.ntail; ++t)
        tail[static_cast<std::size_t>(r * c.ntail + t)] = t % 5 == 0   ? 0.0f
                                                          : t % 5 == 1 ? 1.0f
                                                                       : 0.01f * static_cast<float>(t);
    const std::vector<float> rows_in = window_rows(units, c.width, first, c.window, tail, c.rows, n);
    for (bool finite : {true, false}) {
      auto net = random_net({n, c.hidden, 3}, seed++, 0.3f);
      if (!finite) net->wmtx[0][0][0] = kInf;
      const std::vector<float> want = reference(*net, rows_in, c.rows, n);
      for (Isa isa : isas())
        for (FirstLayer path : kPaths) {
          SCOPED_TRACE(std::string(fastnet_isa_name(isa)) + " " + path_name(path) +
                       (finite ? "" : ", no zeros skipped"));
          FastInput laid(isa);
          laid.set_first_layer(path);
          laid.assign(rows_in.data(), std::min(c.rows, 2), n, n);  // reused from an earlier layout
          laid.assign_windows(units, c.width, first, c.window, tail, c.rows, n);
          EXPECT_EQ(laid.rows(), c.rows);
          EXPECT_EQ(laid.inputs(), n);
          const FastNet fast(*net, isa);
          std::vector<float> got(want.size() + 1, 12345.0f);
          fast.evaluate(laid, got.data());
          EXPECT_EQ(got.back(), 12345.0f) << "wrote past the outputs";
          EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0);
          expect_path_taken(fast, path);
          // Another network reads the same layout (listed windows are laid
          // out for the dense path when a network first takes it).
          if (finite) {
            const auto small = random_net({n, 5, 2}, seed, 0.3f);
            const FastNet other(*small, isa);
            const std::vector<float> want_other = reference(*small, rows_in, c.rows, n);
            std::vector<float> got_other(want_other.size());
            other.evaluate(laid, got_other.data());
            EXPECT_EQ(std::memcmp(got_other.data(), want_other.data(), want_other.size() * sizeof(float)), 0);
          }
        }
    }
  }
}

TEST(FastInput, WindowsOutsideTheirUnitsEndTheProcess) {
  const std::vector<float> units(40, 0.5f), tail(20, 0.25f);
  FastInput laid(Isa::portable);
  char want[200];
  struct Case {
    int width;
    long first;
    int window;
    int rows;
    int n;
  };
  const Case cases[] = {
      {4, 2, 8, 4, 10},   // rows 0..3 need first >= 3
      {4, 9, 8, 2, 10},   // the window of row 0 runs past the units
      {0, 3, 8, 2, 10},   // no values a position
      {4, 3, 12, 2, 10},  // a window longer than the row
      {4, 3, 4, 3, 12},   // tails of 8 values for 3 rows: 24 > 20
  };
  for (const Case& c : cases) {
    std::snprintf(
        want, sizeof want,
        "Error. Windows of %i values over 40 units (%i a position, from %li) do not fit %i rows of %i inputs\n",
        c.window, c.width, c.first, c.rows, c.n);
    expect_exit([&] { laid.assign_windows(units, c.width, c.first, c.window, tail, c.rows, c.n); }, 1, want);
  }
  laid.assign_windows(units, 4, 3, 8, tail, 2, 10);  // the edge that fits: 3 * 4 + 8 = 20 <= 40
  EXPECT_EQ(laid.rows(), 2);
}

TEST(FastNet, CopiesShareTheWeightsAndEvaluateSideBySide) {
  // What each thread of a run does: its own copy of every network, evaluated
  // at the same time as the others'.
  auto net = random_net({40, 25, 3}, 91, 0.5f);
  for (Isa isa : isas()) {
    SCOPED_TRACE(fastnet_isa_name(isa));
    const FastNet first(*net, isa);
    std::vector<FastNet> copies(3, first);
    std::vector<std::vector<float>> in, want, got(copies.size());
    for (std::size_t k = 0; k < copies.size(); ++k) {
      const int rows = 20 + 13 * static_cast<int>(k);
      in.push_back(make_inputs(rows, 40, 40, Fill::dense, 92 + static_cast<unsigned>(k)));
      want.push_back(reference(*net, in.back(), rows, 40));
    }
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < copies.size(); ++k)
      threads.emplace_back([&, k] {
        got[k].resize(want[k].size());
        for (int round = 0; round < 50; ++round)
          copies[k].evaluate(in[k].data(), static_cast<int>(want[k].size() / 3), 40, got[k].data());
      });
    for (std::thread& t : threads) t.join();
    for (std::size_t k = 0; k < copies.size(); ++k) {
      EXPECT_EQ(copies[k].isa(), isa);
      EXPECT_EQ(std::memcmp(got[k].data(), want[k].data(), want[k].size() * sizeof(float)), 0) << "copy " << k;
    }
  }
}

TEST(FastInput, MismatchEndsTheProcess) {
  auto net = random_net({4, 3, 2}, 5);
  FastNet fast(*net, Isa::portable);
  std::vector<float> in(20), out(10);
  FastInput five(Isa::portable);
  five.assign(in.data(), 4, 5, 5);
  expect_exit([&] { fast.evaluate(five, out.data()); }, 1,
              "Error. Input laid out for 5 inputs (portable), network has 4 (portable)\n");
  expect_exit([&] { five.assign(in.data(), 4, 3, 4); }, 1, "Error. Input stride 3 below the input count 4\n");
  expect_exit([&] { five.assign(in.data(), 4, 3, 0); }, 1, "Error. Input count 0 below 1\n");
  if (fastnet_isa_supported(Isa::avx2)) {
    FastInput other(Isa::avx2);
    other.assign(in.data(), 4, 4, 4);
    expect_exit([&] { fast.evaluate(other, out.data()); }, 1,
                "Error. Input laid out for 4 inputs (avx2), network has 4 (portable)\n");
  }
  FastInput empty(Isa::portable);
  empty.assign(in.data(), 0, 4, 4);
  fast.evaluate(empty, out.data());  // no rows: nothing to do
}

TEST(FastNet, MismatchedMatricesAndStrideEndTheProcess) {
  auto net = random_net({4, 3, 2}, 5);
  net->wmtx.pop_back();
  expect_exit([&] { FastNet f(*net); }, 1, "Error. Network layers and weight matrices do not match\n");
  auto good = random_net({4, 3, 2}, 5);
  FastNet fast(*good);
  std::vector<float> in(12), out(6);
  expect_exit([&] { fast.evaluate(in.data(), 3, 3, out.data()); }, 1,
              "Error. Input stride 3 below the input count 4\n");
  fast.evaluate(in.data(), 0, 4, out.data());  // no rows: nothing to do
}

TEST(FastNet, IsaNamesAndDispatch) {
  EXPECT_STREQ(fastnet_isa_name(Isa::portable), "portable");
  EXPECT_STREQ(fastnet_isa_name(Isa::avx2), "avx2");
  EXPECT_STREQ(fastnet_isa_name(Isa::avx512), "avx512");
  EXPECT_TRUE(fastnet_isa_supported(Isa::portable));
  EXPECT_TRUE(fastnet_isa_supported(fastnet_isa()));
  auto net = random_net({3, 2}, 6);
  // A set the CPU lacks falls back to the best one below it.
  FastNet best(*net, Isa::avx512);
  EXPECT_TRUE(fastnet_isa_supported(best.isa()));
  EXPECT_EQ(FastNet(*net, Isa::portable).isa(), Isa::portable);
}

TEST(FastNet, IsaRequestCanOnlyLower) {
  const Isa best = fastnet_isa_for(nullptr);
  EXPECT_TRUE(fastnet_isa_supported(best));
  EXPECT_EQ(fastnet_isa_for("portable"), Isa::portable);
  EXPECT_EQ(fastnet_isa_for("avx2"), best == Isa::portable ? Isa::portable : Isa::avx2);
  EXPECT_EQ(fastnet_isa_for("avx512"), best);
  EXPECT_EQ(fastnet_isa_for("AVX2"), best) << "names are exact";
  EXPECT_EQ(fastnet_isa_for(""), best);
  EXPECT_EQ(fastnet_isa_for("sse"), best);
  EXPECT_EQ(fastnet_isa_named("avx2"), Isa::avx2) << "named whatever the CPU has";
  EXPECT_EQ(fastnet_isa_named("avx2 "), std::nullopt);
}

float from_bits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// The vectorised logistic against exp from the C library, on a sample of
// floats (the exhaustive check over every float is bench/logistic_exhaustive).
TEST(FastNetLogistic, MatchesScalarLogisticOnSample) {
  std::vector<float> values;
  // Every float in [-110, 20] is in play; sample its bit patterns evenly.
  for (std::uint32_t b = 0; b < 0x41a00000u; b += 997) values.push_back(from_bits(b));
  for (std::uint32_t b = 0x80000000u; b < 0xc2dc0000u; b += 997) values.push_back(from_bits(b));
  // Around the edges of the vector path's range, the saturation points and zero.
  for (float edge : {-86.0f, 50.0f, -87.3365f, -103.972f, 17.3287f, 36.7368f, 0.0f, 1.0f, -1.0f}) {
    float x = edge;
    for (int k = 0; k < 2000; ++k) x = std::nextafter(x, -kInf);
    for (int k = 0; k < 4000; ++k, x = std::nextafter(x, kInf)) values.push_back(x);
  }
  for (float x : {kNan, -kNan, kInf, -kInf, from_bits(0x7f800001u), from_bits(0xffc12345u),
                  std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                  std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min()})
    values.push_back(x);
  std::mt19937 gen(99);
  std::uniform_real_distribution<float> dist(-30.0f, 30.0f);
  for (int k = 0; k < 500000; ++k) values.push_back(dist(gen));

  std::vector<float> want(values.size());
  for (std::size_t k = 0; k < values.size(); ++k)
    want[k] = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(values[k]))));
  for (Isa isa : isas()) {
    SCOPED_TRACE(fastnet_isa_name(isa));
    std::vector<float> got = values;
    fastnet_logistic(isa, got);
    int bad = 0;
    for (std::size_t k = 0; k < values.size(); ++k)
      if (std::memcmp(&got[k], &want[k], sizeof(float)) != 0 && bad++ < 5)
        ADD_FAILURE() << "logistic(" << values[k] << "): want " << want[k] << " got " << got[k];
    EXPECT_EQ(bad, 0) << "of " << values.size();
  }
}

// The values where a vectorised logistic is most likely to round the other
// way: those whose logistic, in double, lies within 2^17 double ulps of a
// midpoint between two floats. They are scattered among ordinary values,
// in one call whose values all lie in -86..50 (or round onto its top end
// in the vectorised range check) and in one that also holds
// values outside (a NaN and -100 at the end), so that vectors with and
// without such lanes, in blocks of every size, go through both checks.
TEST(FastNetLogistic, MatchesScalarLogisticNearRoundingBoundaries) {
  auto reference = [](float s) { return 1.0 / (1.0 + std::exp(-static_cast<double>(s))); };
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> dist(-86.0f, 20.0f);
  std::vector<float> near, plain;
  while (near.size() < 3000) {
    const float s = dist(gen);
    std::uint64_t bits;
    const double q = reference(s);
    std::memcpy(&bits, &q, sizeof bits);
    const std::int64_t from_midpoint = static_cast<std::int64_t>(bits & ((1u << 29) - 1)) - (1 << 28);
    if (std::llabs(from_midpoint) <= (1 << 17))
      near.push_back(s);
    else if (plain.size() < 20000)
      plain.push_back(s);
  }
  std::vector<float> in_range;
  for (std::size_t k = 0, n = 0; k < plain.size(); ++k) {
    in_range.push_back(plain[k]);
    if (k % 7 == 3 && n < near.size()) in_range.push_back(near[n++]);
  }
  in_range.insert(in_range.end(), near.begin(), near.end());                           // some vectors of nothing else
  for (float x : {50.0f, std::nextafter(50.0f, kInf), -86.0f}) in_range.push_back(x);  // the range's ends
  std::vector<float> with_out = in_range;
  with_out.push_back(kNan);
  with_out.push_back(-100.0f);
  for (const std::vector<float>* values : {&in_range, &with_out})
    for (Isa isa : isas()) {
      SCOPED_TRACE(fastnet_isa_name(isa));
      std::vector<float> got = *values;
      fastnet_logistic(isa, got);
      int bad = 0;
      for (std::size_t k = 0; k < values->size(); ++k) {
        const float want = static_cast<float>(reference((*values)[k]));
        if (std::memcmp(&got[k], &want, sizeof(float)) != 0 && bad++ < 5)
          ADD_FAILURE() << "logistic(" << (*values)[k] << "): want " << want << " got " << got[k];
      }
      EXPECT_EQ(bad, 0) << "of " << values->size();
    }
}

}  // namespace
