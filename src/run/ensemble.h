// The ensemble's weighted sums of network outputs, and their means and
// deviations.
#pragma once

#include <cstddef>
#include <span>

// Adds one network's outputs y, times its weight w, into the sums of the
// same values: sum[i] = sum[i] + y[i] * w and sq[i] = sq[i] + w * ((y[i] *
// y[i]) * w), each product rounded to float before its add. The three spans
// have the same length.
void ensemble_add(std::span<float> sum, std::span<float> sq, std::span<const float> y, float w);

// The same for a block of residues: row b of y (K values) is added into row
// rows[b] of sum and sq (K values a row). `rows` is strictly increasing (the
// residues of a block in order); runs of consecutive rows are added as one
// span.
void ensemble_add_rows(float* sum, float* sq, const float* y, std::span<const int> rows, std::size_t K, float w);

// Turns the sums of n values over networks of total weight W into the
// ensemble's means (in sum) and deviations (into sdev, which may be sq
// itself): mean = sum / W and second = sq / W in float (both 0 unless W >
// 0), variance = second - mean * mean, deviation = sqrt of the variance in
// double, rounded to float, or 0 unless the variance is above 0.
void ensemble_finish(float* sum, const float* sq, float* sdev, std::size_t n, float W);

// ensemble_finish on the K values of each of the rows `rows` (strictly
// increasing) of sum and sq, the deviations written over sq; runs of
// consecutive rows as one span.
void ensemble_finish_rows(float* sum, float* sq, std::span<const int> rows, std::size_t K, float W);
