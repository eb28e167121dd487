#pragma once
// Channel aggregation (block means) and bilinear resampling with a factor.
#include <cstdint>

#include "channels/matrix.h"

namespace zelnor {

// A new stack whose matrices are the means of s x s blocks of the source's
// (rows / s by cols / s; partial blocks at the bottom and right are dropped).
MatrixStack* aggregate_channels(const MatrixStack& source, int32_t s);

// Resamples a row-major source block (source_cols x source_rows) into a
// row-major target block (target_cols x target_rows) with corner-aligned
// bilinear interpolation and multiplies every element by factor.
void resample_channel(int32_t source_cols, int32_t source_rows, const double* source,
                      int32_t target_cols, int32_t target_rows, double* target, float factor);

}  // namespace zelnor
