#include "channels/channel_stack.h"

#include <cstdio>
#include <opencv2/core.hpp>

#include "channels/color_conversion.h"
#include "channels/gradient_channels.h"
#include "detector/pedestrian_detector.h"

namespace {

// The colour stage: only 3-channel colour input in the scaled L*u*v* space
// exists. For any other selector the message is written and no colour
// stack is made (null).
MatrixStack* compute_color_stage(PedestrianDetector& detector, const cv::Mat& image) {
    if (detector.color_input != 1) {
        std::fputs("for gray scale image input it is not implemented yet!", stdout);
        return nullptr;
    }
    if (detector.color_space != 1) {
        std::fputs("Color Space is unknown \n", stdout);
        return nullptr;
    }
    return convert_to_luv(detector, image);
}

}  // namespace

MatrixStack* compute_channels(PedestrianDetector& detector, const cv::Mat& image) {
    MatrixStack* result = alloc_matrix_stack(detector.channel_count, image.rows, image.cols);
    MatrixStack* color = compute_color_stage(detector, image);
    // Without colour channels there is no lightness to take gradients of:
    // the level keeps its zero-filled channels.
    if (color == nullptr) return result;

    const Matrix* lightness = color->matrices[0];
    int32_t copied = 0;
    for (int32_t i = 0; i < detector.color_channel_count; ++i, ++copied) {
        submtx(result->matrices[i], color->matrices[i], lightness->rows - 1, lightness->cols - 1);
    }
    const int32_t gradient_count = detector.magnitude_channel_count + detector.orientation_channel_count;
    if (gradient_count > 0) {
        MatrixStack* gradient =
            compute_gradient_channels(detector, *lightness, detector.orientation_channel_count);
        const Matrix* first = gradient->matrices[0];
        for (int32_t j = 0; j < gradient_count; ++j) {
            submtx(result->matrices[copied + j], gradient->matrices[j], first->rows - 1, first->cols - 1);
        }
        free_matrix_stack(gradient);
    }
    free_matrix_stack(color);
    return result;
}
