#include "pyramid/channel_pyramid.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "channels/channel_stack.h"
#include "channels/color_conversion.h"
#include "channels/gradient_channels.h"
#include "detector/pedestrian_detector.h"
#include "channels/parallel_for.h"
#include "pyramid/computed_level.h"
#include "pyramid/resampling.h"

void free_channel_pyramid(ChannelPyramid& pyramid) {
    for (MatrixStack* level : pyramid) free_matrix_stack(level);
    pyramid.clear();
}

namespace {

// The lookup tables are filled on first use; building them before any
// worker thread starts keeps the threads to reading them.
void prepare_lookup_tables(PedestrianDetector& detector) {
    if (detector.color_input != 1 || detector.color_space != 1) return;
    if (!detector.lightness_table_ready) build_lightness_table(detector);
    const int32_t gradient_count = detector.magnitude_channel_count + detector.orientation_channel_count;
    if (gradient_count > 0 && !detector.acos_table_ready) build_acos_table(detector);
}

// The exponent of the power law by which a channel's mean follows the scale.
float channel_exponent(const PedestrianDetector& detector, int32_t channel) {
    if (channel < detector.color_channel_count) return detector.color_exponent;
    if (channel < detector.color_channel_count + detector.magnitude_channel_count) {
        return detector.magnitude_exponent;
    }
    return detector.orientation_exponent;
}

}  // namespace

ChannelPyramid PedestrianDetector::build_channel_pyramid(const cv::Mat& image,
                                                         int32_t approximated_scales_arg,
                                                         int32_t scales_per_octave_arg,
                                                         int32_t window_width_arg,
                                                         int32_t window_height_arg, int32_t shrink_arg) {
    const int32_t width = image.cols;
    const int32_t height = image.rows;
    const std::vector<float> scales =
        compute_scales(scales_per_octave_arg, window_width_arg, window_height_arg, width, height);
    const int32_t n = static_cast<int32_t>(scales.size());
    ChannelPyramid pyramid(static_cast<size_t>(n), nullptr);
    if (n == 0) return pyramid;

    // Every (k+1)-th scale is computed from pixels; the others are taken from
    // the last computed scale before them.
    // A negative count of approximated scales means none.
    const int32_t step = std::max<int32_t>(approximated_scales_arg, 0) + 1;
    std::vector<uint8_t> computed(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; i += step) computed[i] = 1;
    std::vector<int32_t> reference(static_cast<size_t>(n), 0);
    std::vector<int32_t> computed_levels;
    std::vector<int32_t> approximated_levels;
    for (int32_t i = 0; i < n; ++i) {
        reference[i] = computed[i] ? i : reference[i - 1];
        (computed[i] ? computed_levels : approximated_levels).push_back(i);
    }

    prepare_lookup_tables(*this);

    // Computed levels one after the other (their rows are shared out over
    // the threads); approximated levels, cheap each, one per thread.
    for (const int32_t i : computed_levels) {
        const float s = scales[i];
        const int32_t w = static_cast<int32_t>(static_cast<float>(width) * s);
        const int32_t h = static_cast<int32_t>(static_cast<float>(height) * s);
        cv::Mat resized(h, w, CV_8UC3);
        cv::resize(image, resized, resized.size(), 0, 0, cv::INTER_LINEAR);
        // The usual layout aggregates band by band without the full-size stack.
        if (shrink_arg > 1) {
            pyramid[i] = compute_aggregated_channels(*this, resized, shrink_arg);
            if (pyramid[i] != nullptr) continue;
        }
        MatrixStack* channels = compute_channels(*this, resized);
        if (shrink_arg == 1) {
            pyramid[i] = channels;
        } else {
            pyramid[i] = aggregate_channels(*channels, shrink_arg);
            free_matrix_stack(channels);
        }
    }

    parallel_for(static_cast<int32_t>(approximated_levels.size()), thread_count, [&](int32_t k) {
        const int32_t i = approximated_levels[k];
        const float s = scales[i];
        const float sw = static_cast<float>(width) * s;
        const float sh = static_cast<float>(height) * s;
        const int32_t w = static_cast<int32_t>(sw / static_cast<float>(shrink_arg));
        const int32_t h = static_cast<int32_t>(sh / static_cast<float>(shrink_arg));
        const MatrixStack& source = *pyramid[reference[i]];
        const int32_t source_rows = source.matrices[0]->rows;
        const int32_t source_cols = source.matrices[0]->cols;
        MatrixStack* level = alloc_matrix_stack(channel_count, h, w);
        const float t = s / scales[reference[i]];
        for (int32_t c = 0; c < channel_count; ++c) {
            const float factor = std::pow(t, -channel_exponent(*this, c));
            resample_channel(source_cols, source_rows, source.matrices[c]->data[0], w, h,
                             level->matrices[c]->data[0], factor);
        }
        pyramid[i] = level;
    });
    return pyramid;
}
