/*
 * Tests evaluate_plain, which runs a layered network on one input, keeps each layer's activations,
 * plus a bias cell of 1, in a ranged matrix and writes the last layer to an output array.
 * uniform_net builds networks whose weights all share one value, and fixed6 turns a value into
 * text with six decimals for comparison.
 */
#include "plainnet.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "nnutils.h"
#include "test_util.h"
#include "xyzutils.h"

namespace {

// A network with the given layer sizes and every weight set to `w`.
std::unique_ptr<SYNAPS_ZEL> uniform_net(const std::vector<int>& layers, float w) {
  auto net = synaps_zel_alloc();
  net->nlay = static_cast<int>(layers.size());
  net->nper = ivector(0, net->nlay - 1);
  for (int k = 0; k < net->nlay; ++k) {
    net->nper[k] = layers[static_cast<std::size_t>(k)];
    net->maxnper = std::max(net->maxnper, net->nper[k]);
  }
  for (int k = 0; k + 1 < net->nlay; ++k) {
    // One row per cell of the next layer and columns 0..nper[k], the last holding the bias weight:
    // a 3-to-2 layer gets 2 rows of 4.
    RangedMatrix<float> m = fmatrix(0, net->nper[k + 1] - 1, 0, net->nper[k]);
    for (int j = 0; j < net->nper[k + 1]; ++j)
      for (int i = 0; i <= net->nper[k]; ++i) m[j][i] = w;
    net->wmtx.push_back(std::move(m));
  }
  return net;
}

std::string fixed6(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%8.6f", static_cast<double>(v));
  return buf;
}

}  // namespace

TEST(EvaluatePlain, ThreeTwoOneNetworkOfOnes) {
  auto net = uniform_net({3, 2, 1}, 1.0f);
  RangedMatrix<float> act = fmatrix(0, 2, 0, 3);
  const float in[3] = {0, 0, 0};
  float out = -1;
  evaluate_plain(*net, act, in, &out);
  // Inputs of 0 plus a bias of 1 give sum 1 and sigmoid 0.731059; the output sums two such cells
  // plus bias, 2.462118, giving 0.921443.
  EXPECT_EQ(fixed6(act[1][0]), "0.731059");
  EXPECT_EQ(fixed6(out), "0.921443");
  EXPECT_EQ(act[0][3], 1.0f) << "bias cell of the input layer";
  EXPECT_EQ(act[2][1], 1.0f) << "bias cell of the output layer is set as well";
}

TEST(EvaluatePlain, ZeroWeightsGiveOneHalfAndTwoLayersUseTheBias) {
  auto zero = uniform_net({4, 3, 2}, 0.0f);
  RangedMatrix<float> act = fmatrix(0, 2, 0, 4);
  const float in[4] = {5, -3, 1e30f, 2};
  float out[2];
  evaluate_plain(*zero, act, in, out);
  // Zero weights make every sum 0 and sigmoid(0) 0.5, whatever the inputs, even 1e30.
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], 0.5f);

  auto two = uniform_net({2, 1}, 0.0f);
  two->wmtx[0][0][0] = 0.5f;
  two->wmtx[0][0][1] = -1.0f;
  two->wmtx[0][0][2] = 0.25f;  // bias
  const float x[2] = {2.0f, 3.0f};
  evaluate_plain(*two, act, x, out);
  const float s = 0.0f + 2.0f * 0.5f + 3.0f * -1.0f + 1.0f * 0.25f;
  EXPECT_EQ(out[0], static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(s)))));
}

TEST(EvaluatePlain, SumsAreFormedInSinglePrecisionInInputOrder) {
  // 1e8 + 1 - 1e8 is 0 in float when added left to right, 1 in double.
  auto net = uniform_net({3, 1}, 1.0f);
  net->wmtx[0][0][3] = 0.0f;  // no bias
  RangedMatrix<float> act = fmatrix(0, 1, 0, 3);
  const float in[3] = {1e8f, 1.0f, -1e8f};
  float out;
  evaluate_plain(*net, act, in, &out);
  EXPECT_EQ(out, 0.5f);
}
