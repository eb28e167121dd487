#pragma once
// Gradient stage: magnitude and hard-binned orientation channels of one
// matrix (the lightness channel). Central differences on the interior
// elements; the border takes the nearest interior values. Orientation bin b
// of n is centred on b * (180 / n) degrees (integer division). Every routine
// only reads the tables.
#include <cstdint>

#include "channels/channel_tables.h"
#include "channels/matrix.h"

namespace zelnor {

// requires: orientation_count n >= 1.
// ensures: a new stack of n + 1 matrices the size of source: the magnitude
// (left zero when write_magnitude is false), then orientation bins 0..n-1.
// throws: Error when the stack cannot be allocated.
MatrixStackPtr compute_gradient_channels(const ChannelTables& tables, const Matrix& source,
                                         int32_t orientation_count, bool write_magnitude = true);

// The angle theta (radians) in bin widths, rounded to the nearest whole
// number: the bin, except that n (the last half-bin below 180 degrees)
// stands for bin 0.
int32_t orientation_position(double theta, int32_t orientation_count);

// One interior row i of the gradient: above, row and below are source rows
// i-1, i and i+1 of cols elements. Writes columns 1..cols-2 of bin_rows[b]
// (the bin each element falls in) and, when magnitude_row is not null, of
// magnitude_row; elements with zero magnitude are left as they are.
void compute_gradient_row(const ChannelTables& tables, const double* above, const double* row,
                          const double* below, int32_t cols, int32_t orientation_count,
                          double* magnitude_row, double* const* bin_rows);

// The same computation into n + 1 existing zero-filled matrices the size of
// source (channels[0] the magnitude, channels[1 + b] bin b), interior rows
// shared out over up to thread_count threads, then the border replicated.
// The magnitude is written only when write_magnitude is true.
void compute_gradient_into(const ChannelTables& tables, const Matrix& source, int32_t orientation_count,
                           bool write_magnitude, Matrix* const* channels, int32_t thread_count);

}  // namespace zelnor
