#include "channels/channel_stack.h"

#include <algorithm>
#include <cstdio>
#include <opencv2/core.hpp>

#include "channels/color_conversion.h"
#include "channels/gradient_channels.h"

namespace zelnor {

namespace {

// Only 3-channel colour input in the scaled L*u*v* space exists; for any
// other selector the message is written and there are no colour channels.
bool color_stage_supported(const ChannelLayout& layout) {
    if (layout.color_input != 1) {
        std::fputs("for gray scale image input it is not implemented yet!", stdout);
        return false;
    }
    if (layout.color_space != 1) {
        std::fputs("Color Space is unknown \n", stdout);
        return false;
    }
    return true;
}

}  // namespace

// The colour and gradient channels are computed straight into their slots
// of the result, so no intermediate stack is copied.
MatrixStackPtr compute_channels(const ChannelLayout& layout, const ChannelTables& tables,
                                const cv::Mat& image, int32_t thread_count) {
    MatrixStackPtr result = make_matrix_stack(layout.channel_count, image.rows, image.cols);
    // Without colour channels there is no lightness to take gradients of:
    // the level keeps its zero-filled channels.
    if (!color_stage_supported(layout)) return result;

    const int32_t color_count = layout.color_channel_count;
    // The lightness drives the gradients even when it is not kept as a channel.
    const MatrixStackPtr scratch = color_count < 1 ? make_matrix_stack(1, image.rows, image.cols) : nullptr;
    Matrix& lightness = scratch != nullptr ? *scratch->matrices[0] : *result->matrices[0];
    convert_to_luv_into(tables, image, lightness, color_count > 1 ? result->matrices[1] : nullptr,
                        color_count > 2 ? result->matrices[2] : nullptr, thread_count);

    const int32_t n = layout.orientation_channel_count;
    const int32_t gradient_count = layout.magnitude_channel_count + n;
    const bool write_magnitude = layout.magnitude_channel_count > 0;
    if (gradient_count > 0) {
        if (layout.magnitude_channel_count == 1) {
            // Magnitude and bins are exactly the slots after the colour channels.
            compute_gradient_into(tables, lightness, n, write_magnitude, result->matrices + color_count,
                                  thread_count);
        } else {
            // Any other layout copies the leading gradient matrices, as many
            // as there are slots for and no more than exist.
            const MatrixStackPtr gradient = make_matrix_stack(n + 1, image.rows, image.cols);
            compute_gradient_into(tables, lightness, n, write_magnitude, gradient->matrices, thread_count);
            const Matrix* first = gradient->matrices[0];
            for (int32_t j = 0; j < std::min(gradient_count, n + 1); ++j) {
                submtx(result->matrices[color_count + j], gradient->matrices[j], first->rows - 1,
                       first->cols - 1);
            }
        }
    }
    return result;
}

}  // namespace zelnor
