#pragma once
// Vectorised forms of the two per-row channel kernels: the colour
// conversion of one row and the gradient of one interior row. Each lane
// performs the scalar kernel's operations in the same order (no fused
// multiply-add, no reassociation), so every element is bit for bit the
// one of convert_row_to_luv() and compute_gradient_row(). The vector code
// needs AVX2 and is chosen at run time; on other machines, and for the
// columns at a row's end, the scalar kernels run.
#include <cstdint>

#include "channels/channel_tables.h"

namespace zelnor {

// compute_gradient_row() with the same arguments and results (the binning by
// index of tables.binning(orientation_count) where it is usable).
void compute_gradient_row_fast(const ChannelTables& tables, const double* above, const double* row, const double* below, int32_t cols,
                               int32_t orientation_count, double* magnitude_row, double* const* bin_rows);

// The same on rows whose earlier content does not matter: columns 1 ..
// cols-2 of the magnitude row (when given) and of every bin row are all
// written, 0 where compute_gradient_row() writes nothing, so the rows equal
// compute_gradient_row()'s on zero-filled rows without being zeroed first.
void compute_gradient_row_dense(const ChannelTables& tables, const double* above, const double* row,
                                const double* below, int32_t cols, int32_t orientation_count,
                                double* magnitude_row, double* const* bin_rows);

// convert_row_to_luv() with the same arguments and results.
void convert_row_to_luv_fast(const ChannelTables& tables, const uint8_t* pixels, int32_t width,
                             double* ls_row, double* u_row, double* v_row);

}  // namespace zelnor
