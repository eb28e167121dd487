#pragma once
// The gradient of one interior row in AVX-512, as compute_gradient_row_dense()
// (channels/channel_rows_simd.h) computes it, sixteen columns at a time, the
// last group masked: each lane performs compute_gradient_row()'s operations
// in the same order, with the orientation bin found by index.
#include <cstdint>

#include "channels/channel_tables.h"

namespace zelnor {

// Writes columns 1..cols-2 of magnitude_row (when not null) and of the
// binning.count bin rows: m where the gradient of magnitude m falls, 0
// elsewhere.
// requires: binning usable; the machine has AVX-512F.
void gradient_columns_avx512_dense(const OrientationBinning& binning, const double* above, const double* row,
                                   const double* below, int32_t cols, double* magnitude_row,
                                   double* const* bin_rows);

}  // namespace zelnor
