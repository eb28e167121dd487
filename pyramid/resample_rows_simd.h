#pragma once
// The inner loop of resample_channel() with AVX-512 (eight target columns
// at a time) or AVX2 (four), as simd_level() allows: each lane blends its
// four source values with the scalar loop's operations in the scalar loop's
// order (no fused multiply-add).
#include <cstdint>

namespace zelnor {

// Target columns i = 0.. of one target row, from source rows row0 and row1:
// x0[i] and x1[i] the two source columns, fx[i] the column fraction, fy the
// row fraction, factor the final multiplier; rows of source_cols elements.
// Returns the number of leading columns done (0 at the scalar level); the
// caller does the rest.
int32_t resample_row_columns(const double* row0, const double* row1, const int32_t* x0, const int32_t* x1,
                             const double* fx, double fy, double factor, int32_t count, int32_t source_cols,
                             double* out);

}  // namespace zelnor
