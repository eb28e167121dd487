/*
 * Shrinks a matrix stack by averaging square blocks, and resizes row-major channels by bilinear
 * interpolation. For a resize, the column positions are worked out once into a table; the rows are
 * then taken in batches, each going first to resample_row_columns and then to a scalar loop for
 * the columns it left. Both must keep the same order of operations, or an element's rounding would
 * depend on which of them computed it.
 */
#include "pyramid/resampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "pyramid/resample_rows_simd.h"

namespace zelnor {

MatrixStackPtr aggregate_channels(const MatrixStack& source, int32_t s) {
    // The first matrix's size stands for the whole stack; the others are read with the same
    // bounds.
    const int32_t rows_in = source.matrices[0]->rows;
    const int32_t cols_in = source.matrices[0]->cols;
    const int32_t rows_out = rows_in / s;
    const int32_t cols_out = cols_in / s;
    // The loop reads each output element before writing it, so the means are right only if the new
    // stack starts at zero.
    MatrixStackPtr result = make_matrix_stack(source.count, rows_out, cols_out);
    const double block_size = static_cast<double>(s * s);
    for (int32_t c = 0; c < source.count; ++c) {
        double** in = source.matrices[c]->data;
        double** out = result->matrices[c]->data;
        for (int32_t j = 0; j < rows_out; ++j) {
            for (int32_t k = 0; k < cols_out; ++k) {
                // Accumulate in the output element itself, rows of the block
                // outside, columns inside, so the sum rounds the same way
                // every time.
                double sum = out[j][k];
                for (int32_t l = 0; l < s; ++l) {
                    // For s = 2, output element j = 1, k = 3 covers input rows 2 and 3, columns 6
                    // and 7.
                    const double* in_row = in[j * s + l] + static_cast<ptrdiff_t>(k) * s;
                    for (int32_t m = 0; m < s; ++m) sum = sum + in_row[m];
                }
                out[j][k] = sum / block_size;
            }
        }
    }
    return result;
}

namespace {

// Step between the source positions of neighbouring target positions, with
// the first and the last target position on the first and the last source
// position. A target of one position has no step: it samples position 0.
double corner_aligned_step(int32_t source_size, int32_t target_size) {
    if (target_size <= 1) return 0.0;
    return static_cast<double>(source_size - 1) / static_cast<double>(target_size - 1);
}

}  // namespace

// With 3 source and 5 target columns the step is 0.5: target column 3 sits at 1.5, giving x0 = 1,
// x1 = 2, fx = 0.5.
ResampledColumns resampled_columns(int32_t source_cols, int32_t target_cols) {
    ResampledColumns columns;
    columns.source_cols = source_cols;
    const double rx = corner_aligned_step(source_cols, target_cols);
    columns.x0.resize(static_cast<size_t>(target_cols));
    columns.x1.resize(static_cast<size_t>(target_cols));
    columns.fx.resize(static_cast<size_t>(target_cols));
    for (int32_t i = 0; i < target_cols; ++i) {
        const double xs = static_cast<double>(i) * rx;
        columns.x0[i] = static_cast<int32_t>(std::floor(xs));
        // The last source column is paired with itself, so no read goes past the row.
        columns.x1[i] = columns.x0[i] == source_cols - 1 ? columns.x0[i] : columns.x0[i] + 1;
        columns.fx[i] = xs - static_cast<double>(columns.x0[i]);
    }
    return columns;
}

void resample_rows(const ResampledColumns& columns, int32_t source_rows, const double* source, int32_t target_rows,
                   int32_t first_row, int32_t end_row, double* out, float factor) {
    const int32_t source_cols = columns.source_cols;
    const auto target_cols = static_cast<int32_t>(columns.x0.size());
    const int32_t* ix = columns.x0.data();
    const int32_t* ix1 = columns.x1.data();
    const double* fx = columns.fx.data();
    const double ry = corner_aligned_step(source_rows, target_rows);
    const double f = static_cast<double>(factor);
    const double* row0[kResampledRowsAtOnce];
    const double* row1[kResampledRowsAtOnce];
    double fy[kResampledRowsAtOnce];
    for (int32_t first = first_row; first < end_row; first += kResampledRowsAtOnce) {
        const int32_t rows = std::min(kResampledRowsAtOnce, end_row - first);
        for (int32_t r = 0; r < rows; ++r) {
            // Uses the row's number in the whole target, so a range starting at any first_row gets
            // the same positions as a full pass.
            const double ys = static_cast<double>(first + r) * ry;
            const int32_t iy = static_cast<int32_t>(std::floor(ys));
            const int32_t iy1 = iy == source_rows - 1 ? iy : iy + 1;
            fy[r] = ys - static_cast<double>(iy);
            // Widened to 64 bits so that the element offset of a large channel does not overflow.
            row0[r] = source + static_cast<int64_t>(iy) * source_cols;
            row1[r] = source + static_cast<int64_t>(iy1) * source_cols;
        }
        // Columns below done are finished in every row of the batch; with 10 columns and AVX2 that
        // is 8, leaving 8 and 9 to the loop below. It must run before out moves on.
        const int32_t done = resample_row_columns(row0, row1, fy, rows, ix, ix1, fx, f, target_cols, source_cols, out,
                                                  static_cast<size_t>(target_cols));
        for (int32_t r = 0; r < rows; ++r, out += target_cols) {
            for (int32_t i = done; i < target_cols; ++i) {
                const int32_t x0 = ix[i];
                const int32_t x1 = ix1[i];
                const double a = row0[r][x0];
                const double b = row0[r][x1];
                const double c = row1[r][x0];
                const double d = row1[r][x1];
                const double u = fx[i];
                // The bilinear blend in expanded form, in this order of operations.
                double p = ((d - c) - b) + a;
                // With a = 1, b = 3, c = 5, d = 11, u = 0.5 and fy = 0.25, p goes 4, 0.5, 1.5,
                // 2.5, 3.5 before the factor.
                p = p * (u * fy[r]);
                p = p + (b - a) * u;
                p = p + (c - a) * fy[r];
                p = p + a;
                out[i] = p * f;
            }
        }
    }
}

void resample_channel(int32_t source_cols, int32_t source_rows, const double* source,
                      int32_t target_cols, int32_t target_rows, double* target, float factor) {
    resample_rows(resampled_columns(source_cols, target_cols), source_rows, source, target_rows, 0, target_rows,
                  target, factor);
}

}  // namespace zelnor
