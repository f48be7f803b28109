// The plain evaluation: one residue at a time through an activation matrix,
// each sum formed in increasing input order. The reference that the fast
// evaluation (fastnet.h) matches bit for bit.
#pragma once

#include "ranged.h"

struct SYNAPS_ZEL;

// Sets the bias cell of every layer of `net` in the activation matrix to 1.
void setnet(RangedMatrix<float>& act, const SYNAPS_ZEL& net);

// The plain evaluation of `net` on one input vector (nper[0] values) through
// the activation matrix (layers 0..nlay-1, units 0..maxnper); writes the
// nper[nlay-1] outputs.
void evaluate_plain(const SYNAPS_ZEL& net, RangedMatrix<float>& act, const float* input, float* output);
