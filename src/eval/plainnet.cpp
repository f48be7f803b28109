/*
 * Runs one input vector forward layer by layer; each unit takes the double-precision logistic of
 * its float sum over the previous layer's cells, including a constant bias cell.
 */
#include "plainnet.h"

#include <cmath>

#include "nnutils.h"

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
      // The loop runs to n_in inclusive, so the bias cell that setnet sets to 1 adds the weight
      // wj[n_in].
      for (int i = 0; i <= n_in; ++i) s += prev[i] * wj[i];
      act[k][j] = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(s))));
    }
  }
  const int last = net.nlay - 1;
  for (int o = 0; o < net.nper[last]; ++o) output[o] = act[last][o];
}
