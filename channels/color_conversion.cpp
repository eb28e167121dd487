/*
 * Turns 8-bit BGR pixels into scaled L*u*v* values one row at a time. The allocating entry point
 * calls the in-place one with a single thread, and that one hands each row to the row kernel. Rows
 * share only the tables, which are read and not written, so the split over threads cannot change a
 * value.
 */
#include "channels/color_conversion.h"

#include <cmath>
#include <opencv2/core.hpp>

#include "channels/luv_coefficients.h"
#include "base/parallel_for.h"

namespace zelnor {

using namespace luv_coefficients;  // NOLINT(google-build-using-namespace)

MatrixStackPtr convert_to_luv(const ChannelTables& tables, const cv::Mat& image) {
    MatrixStackPtr luv = make_matrix_stack(3, image.rows, image.cols);
    convert_to_luv_into(tables, image, *luv->matrices[0], luv->matrices[1], luv->matrices[2], 1);
    return luv;
}

void convert_row_to_luv(const ChannelTables& tables, const uint8_t* pixels, int32_t width,
                        double* ls_row, double* u_row, double* v_row) {
    const double* table = tables.lightness.data();
    const uint8_t* pixel = pixels;
    for (int32_t j = 0; j < width; ++j, pixel += 3) {
        const double b = pixel[0];
        const double g = pixel[1];
        const double r = pixel[2];
        const double x = kXr * r + kXg * g + kXb * b;
        const double y = kYg * g + kYr * r + kYb * b;
        const double z = kZg * g + kZr * r + kZb * b;
        // The cast truncates, so the 0.0001 keeps a product that lands just under a whole number
        // from dropping to the entry below: y = 0.5 gives 512.0001 and reads entry 512.
        const double ls = table[static_cast<int32_t>(y * 1024 + 0.0001)];
        ls_row[j] = ls;
        if (u_row == nullptr && v_row == nullptr) continue;
        // The 1e-35 keeps the quotient finite for a black pixel, where x, y and z are 0; ls is 0
        // there too, so u and v come out as their bare offsets.
        const double inv_den = 1 / (3 * z + (x + 15 * y) + 1e-35);
        if (u_row != nullptr) u_row[j] = (52 * x * inv_den - kWhiteU13) * ls + kUOffset;
        if (v_row != nullptr) v_row[j] = (117 * y * inv_den - kWhiteV13) * ls + kVOffset;
    }
}

void convert_to_luv_into(const ChannelTables& tables, const cv::Mat& image, Matrix& lightness,
                         Matrix* u, Matrix* v, int32_t thread_count) {
    parallel_for_rows(image.rows, thread_count, [&](int32_t first_row, int32_t end_row) {
        for (int32_t i = first_row; i < end_row; ++i) {
            convert_row_to_luv(tables, image.ptr<uint8_t>(i), image.cols, lightness.data[i],
                               u != nullptr ? u->data[i] : nullptr, v != nullptr ? v->data[i] : nullptr);
        }
    });
}

}  // namespace zelnor
