/*
 * Takes central differences of a matrix and files each element's gradient magnitude under one
 * orientation bin, found through the arc-cosine table. The row kernel covers interior columns
 * only; the matrix routine runs it over the interior rows in parallel and fills the border once
 * they are all done. Flat elements are skipped rather than written, so the target matrices must
 * start out zeroed.
 */
#include "channels/gradient_channels.h"

#include <cmath>
#include <vector>

#include "base/parallel_for.h"

namespace zelnor {

namespace {

constexpr double kPi = 3.141592653589793;

// Copies the nearest interior values onto the border: first the left and
// right columns of the inner rows of every matrix, then the top and bottom
// rows of every matrix (so a corner takes its diagonal neighbour's value).
void replicate_borders(Matrix* const* matrices, int32_t count, int32_t rows, int32_t cols) {
    // With fewer than three rows there is no inner row to widen; the column test keeps cols - 2 a
    // valid index.
    if (rows >= 3 && cols >= 2) {
        for (int32_t k = 0; k < count; ++k) {
            double** m = matrices[k]->data;
            for (int32_t r = 1; r <= rows - 2; ++r) {
                m[r][0] = m[r][1];
                m[r][cols - 1] = m[r][cols - 2];
            }
        }
    }
    if (rows >= 2) {
        for (int32_t k = 0; k < count; ++k) {
            double** m = matrices[k]->data;
            for (int32_t q = 0; q < cols; ++q) {
                m[0][q] = m[1][q];
                m[rows - 1][q] = m[rows - 2][q];
            }
        }
    }
}

}  // namespace

MatrixStackPtr compute_gradient_channels(const ChannelTables& tables, const Matrix& source,
                                         int32_t orientation_count, bool write_magnitude) {
    MatrixStackPtr result = make_matrix_stack(orientation_count + 1, source.rows, source.cols);
    compute_gradient_into(tables, source, orientation_count, write_magnitude, result->matrices, 1);
    return result;
}

int32_t orientation_position(double theta, int32_t orientation_count) {
    // Whole degrees per bin: the division truncates on purpose (30 for 6 bins).
    const double bin_width = static_cast<double>(180 / orientation_count);  // NOLINT(bugprone-integer-division)
    // For 6 bins, 100 degrees is 3.33 widths and gives 3, while 170 degrees is 5.67 and gives 6,
    // which the caller folds onto bin 0.
    return static_cast<int32_t>(std::nearbyint(theta * 180.0 / kPi / bin_width));
}

void compute_gradient_row(const ChannelTables& tables, const double* above, const double* row,
                          const double* below, int32_t cols, int32_t orientation_count,
                          double* magnitude_row, double* const* bin_rows) {
    const double* acos_table = tables.acos_center();
    const int32_t n = orientation_count;
    for (int32_t j = 1; j <= cols - 2; ++j) {
        const float gx = static_cast<float>((row[j + 1] - row[j - 1]) * 0.5);
        const float gy = static_cast<float>((below[j] - above[j]) * 0.5);
        const float m = std::sqrt(gx * gx + gy * gy);
        // A flat element has no direction, and going on would divide 0 by 0 and index the table
        // with the result.
        if (m == 0) continue;
        float t = gx * 10000.0f / m;
        // Opposite gradients share a bin, so a downward-negative one is turned by 180 degrees. For
        // gx = 3, gy = -4: m = 5, t = 6000 becomes -6000, the angle is about 126.9 degrees, and
        // with 6 bins that is bin 4, the same as for (-3, 4).
        if (gy < 0) t = -t;
        int32_t bin = orientation_position(acos_table[static_cast<int32_t>(t)], n);
        if (bin == n) bin = 0;
        bin_rows[bin][j] = static_cast<double>(m);
        if (magnitude_row != nullptr) magnitude_row[j] = static_cast<double>(m);
    }
}

void compute_gradient_into(const ChannelTables& tables, const Matrix& source, int32_t orientation_count,
                           bool write_magnitude, Matrix* const* channels, int32_t thread_count) {
    const int32_t rows = source.rows;
    const int32_t cols = source.cols;
    const int32_t n = orientation_count;
    double** s = source.data;
    // Interior rows 1..rows-2 are independent of each other.
    parallel_for_rows(rows - 2, thread_count, [&](int32_t first_band_row, int32_t end_band_row) {
        // Each band owns its pointer array, since the entries are reset for every row.
        std::vector<double*> bin_rows(static_cast<size_t>(n));
        for (int32_t i = first_band_row + 1; i < end_band_row + 1; ++i) {
            for (int32_t b = 0; b < n; ++b) bin_rows[b] = channels[1 + b]->data[i];
            compute_gradient_row(tables, s[i - 1], s[i], s[i + 1], cols, n,
                                 write_magnitude ? channels[0]->data[i] : nullptr, bin_rows.data());
        }
    });
    // Must follow the parallel loop, because the border copies finished interior values.
    replicate_borders(channels, n + 1, rows, cols);
}

}  // namespace zelnor
