#pragma once
// Cell means of one band of rows for a shrink of 4, four cells at a time
// with AVX2 (chosen at run time). Each lane sums its cell's 16 elements
// from 0 in the scalar order (rows of the block outside, columns inside)
// and divides by 16, so every mean is bit for bit the scalar one.
#include <cstdint>

namespace zelnor {

// rows[l] for l = 0..3: the band's rows of one channel. Writes out[k] for
// the leading cells k it handles and returns how many (a multiple of four,
// 0 without AVX2 or for another shrink); the caller does the rest.
int32_t cell_means_of_band(const double* const* rows, int32_t shrink, int32_t cells, double* out);

}  // namespace zelnor
