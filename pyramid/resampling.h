#pragma once
// Channel aggregation (block means) and bilinear resampling with a factor.
#include <cstdint>
#include <vector>

#include "channels/matrix.h"

namespace zelnor {

// requires: s >= 1; source holds at least one matrix.
// ensures: a new stack whose matrices are the means of s x s blocks of the
// source's (rows / s by cols / s; partial blocks at the bottom and right are
// dropped), each block summed row by row, column by column, from zero.
// throws: Error for a source smaller than s in either side (no cell) or
// when memory runs out.
MatrixStackPtr aggregate_channels(const MatrixStack& source, int32_t s);

// Resamples a row-major source block (source_cols x source_rows) into a
// row-major target block (target_cols x target_rows) with corner-aligned
// bilinear interpolation and multiplies every element by factor.
// requires: every size >= 1 (a target of one row or column samples the
// source's first); the blocks do not overlap. Writes every target element
// exactly once.
void resample_channel(int32_t source_cols, int32_t source_rows, const double* source,
                      int32_t target_cols, int32_t target_rows, double* target, float factor);

// The source columns and column fractions of every target column, worked
// out once for any number of rows of one channel size.
struct ResampledColumns {
    int32_t source_cols = 0;
    std::vector<int32_t> x0;  // left source column
    std::vector<int32_t> x1;  // right source column (x0 on the last one)
    std::vector<double> fx;   // fraction of the way from x0 to x1
};

// requires: source_cols, target_cols >= 1.
ResampledColumns resampled_columns(int32_t source_cols, int32_t target_cols);

// Target rows [first_row, end_row) of resample_channel() with the same
// arguments, bit for bit, written one after the other (columns.x0.size()
// elements each) from out on.
void resample_rows(const ResampledColumns& columns, int32_t source_rows, const double* source, int32_t target_rows,
                   int32_t first_row, int32_t end_row, double* out, float factor);

}  // namespace zelnor
