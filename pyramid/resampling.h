#pragma once
// Channel aggregation (block means) and bilinear resampling with a factor.
#include <cstdint>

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

}  // namespace zelnor
