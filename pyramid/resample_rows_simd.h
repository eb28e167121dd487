#pragma once
// The inner loop of resample_channel() with AVX-512 (eight target columns
// at a time) or AVX2 (four), as simd_level() allows: each lane blends its
// four source values with the scalar loop's operations in the scalar loop's
// order (no fused multiply-add).
#include <cstddef>
#include <cstdint>

namespace zelnor {

// The most target rows one call takes.
constexpr int32_t kResampledRowsAtOnce = 8;

// Target columns i = 0.. of rows target rows (at most
// kResampledRowsAtOnce), row r from source rows row0[r] and row1[r] with
// row fraction fy[r], into out + r * out_stride: x0[i] and x1[i] the two
// source columns, fx[i] the column fraction, factor the final multiplier;
// rows of source_cols elements. The columns' lanes are worked out once for
// all the rows. Returns the number of leading columns done in every row (0
// at the scalar level); the caller does the rest.
int32_t resample_row_columns(const double* const* row0, const double* const* row1, const double* fy, int32_t rows,
                             const int32_t* x0, const int32_t* x1, const double* fx, double factor, int32_t count,
                             int32_t source_cols, double* out, size_t out_stride);

}  // namespace zelnor
