// What fastnet.cpp hands to the per-instruction-set kernels.
//
// The kernel files are compiled with different target flags. Nothing here may
// be an inline function or template: a copy compiled for AVX-512 could be the
// one the linker keeps for every caller. Plain records and plain functions only.
#pragma once

#include <cstddef>

// One layer transition in packed form. The neurons are split into groups of
// at most FastKernels::max_group neurons (sizes as fastnet_group_size gives);
// the groups follow one another in w. A group of N neurons starting at neuron
// j0 is an (n_in + 1) x N block: w[i * N + n] is the weight of neuron j0 + n
// from unit i of the layer below, i = n_in being the bias unit.
struct FastLayer {
  int n_in;        // units of the layer below, bias excluded
  int n_out;       // neurons of this layer
  const float* w;  // packed weights, (n_in + 1) * n_out floats
};

struct FastNetView {
  int nlay;                 // layers, input and output included
  const FastLayer* layers;  // nlay - 1 transitions
  int max_units;            // largest layer size
  bool skip_zeros;          // every weight is finite: a product with an input of +0 or -0 may be left out
};

// A unit of the first layer read from anywhere: its values for the rows of
// a batch start `offset` floats from the batch's base (not aligned).
struct FastUnit {
  long offset;
  int index;  // the unit's index, bias unit n_in included
};

// Input rows by their values other than +-0, for the first layer of rows
// that are mostly zeros. Row r's own entries are k = start[r] .. start[r + 1]
// - 1: unit index[k] (increasing) with value[k], the first ones[r] of them
// of value 1 (exactly; later ones may be 1 too). Then come the units every
// row shares, the same values in every row, all after the rows' own units:
// shared[k] with shared_value[k], k < nshared. Every value is other than +-0.
struct FastSparseRows {
  const int* start;
  const int* ones;
  const int* index;
  const float* value;
  const int* shared;
  const float* shared_value;
  int nshared;
};

// Rows go in batches of 2 * width, the last one holding what is left; a
// batch of more than width rows is laid out for L = 2 * width rows, a
// smaller one for L = width.
struct FastKernels {
  int width;      // floats per vector
  int max_group;  // most neurons one kernel call accumulates
  // Evaluates rows input vectors (row-major, stride apart) into out (rows x
  // outputs). scratch: fastnet_scratch_floats(width, max_units) floats,
  // 64-byte aligned; ints: 2 * (max_units + 1).
  void (*evaluate)(const FastNetView& net, const float* in, int rows, long stride, float* out, float* scratch,
                   int* ints);
  // Lays out one batch of nrows <= 2 * width input vectors of n0 values:
  // x, 64-byte aligned, gets (n0 + 1) * L floats; list (n0 + 1 ints) the
  // units nonzero in some row and the bias unit. Returns the list's length.
  int (*prepare)(const float* in, int nrows, long stride, int n0, float* x, int* list);
  // Evaluates a prepared batch into out (nrows x outputs). scratch: the
  // first two thirds of what evaluate needs; ints: max_units + 1.
  void (*run)(const FastNetView& net, const float* x, const int* list, int len, int nrows, float* out, float* scratch,
              int* ints);
  // Evaluates a batch of nrows <= 2 * width rows whose first-layer units
  // are scattered: unit units[k].index at base + units[k].offset, L values
  // (L = 2 * width when nrows > width, else width), for the k < len to
  // visit, increasing, the bias unit last. scratch and ints as for run.
  void (*run_units)(const FastNetView& net, const float* base, const FastUnit* units, int len, int nrows, float* out,
                    float* scratch, int* ints);
  // Evaluates nrows rows given by their nonzero values (all rows of rows),
  // the first layer one row at a time across its neurons, the layers above
  // in batches of 2 * width rows. wt: the first layer's weights transposed,
  // wt[i * P + j] the weight of neuron j from unit i (the bias unit n_in
  // last), 0 for n_out <= j < P; P a multiple of width; 64-byte aligned.
  // Needs every weight finite. products: nshared * P floats and rowbuf
  // 2 * width * P floats, both 64-byte aligned; scratch and ints as for run.
  void (*run_sparse)(const FastNetView& net, const float* wt, int P, const FastSparseRows& rows, int nrows, float* out,
                     float* products, float* rowbuf, float* scratch, int* ints);
  // dst[i * L + r] = in[r * stride + i] for i < ncols and r < nrows, 0 for
  // nrows <= r < L; stride may be negative; dst 64-byte aligned, L a
  // multiple of 16.
  void (*transpose)(const float* in, int nrows, long stride, int ncols, float* dst, long L);
  // Replaces v[k] by float(1 / (1 + exp(-double(v[k])))) for k < n; n is a
  // multiple of width and v is 64-byte aligned.
  void (*logistic)(float* v, int n);
};

// The kernels of each instruction set; null when not compiled in (the caller
// checks the CPU).
const FastKernels* fastnet_kernels_portable();
const FastKernels* fastnet_kernels_avx2();
const FastKernels* fastnet_kernels_avx512();

// Size of group g when n_out neurons are split into groups of at most
// max_group, as evenly as possible, larger groups first.
int fastnet_group_count(int n_out, int max_group);
int fastnet_group_size(int n_out, int max_group, int g);

// Scratch floats the kernels need for a network whose largest layer has max_units units.
std::size_t fastnet_scratch_floats(int width, int max_units);
