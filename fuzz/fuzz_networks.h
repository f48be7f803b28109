// Shared by the network-reader fuzz targets: the shape every network a
// reader hands back must have, whatever it read.
#pragma once

#include <algorithm>
#include <cstddef>

#include "fuzz_common.h"
#include "ranged.h"

namespace fuzz {

// At least two layers of at least one unit, maxnper their largest, and one
// weight matrix per layer above the first with a row per unit over the
// previous layer's units and the bias.
template <class Net>
void check_layers_well_formed(const Net& n) {
  FUZZ_CHECK(n.nlay >= 2);
  FUZZ_CHECK(n.nper.lo() == 0 && n.nper.hi() == n.nlay - 1);
  int maxn = 0;
  for (int k = 0; k < n.nlay; ++k) {
    FUZZ_CHECK(n.nper[k] >= 1);
    maxn = std::max(maxn, n.nper[k]);
  }
  FUZZ_CHECK(n.maxnper == maxn);
  FUZZ_CHECK(n.wmtx.size() == static_cast<std::size_t>(n.nlay - 1));
  for (int k = 0; k + 1 < n.nlay; ++k) {
    const RangedMatrix<float>& m = n.wmtx[static_cast<std::size_t>(k)];
    FUZZ_CHECK(m.lo() == 0 && m.hi() == n.nper[k + 1] - 1);
    for (const Ranged<float>& row : m) FUZZ_CHECK(row.lo() == 0 && row.hi() == n.nper[k]);
  }
}

}  // namespace fuzz
