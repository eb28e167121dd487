#include "pyramid/channel_pyramid.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "channels/channel_stack.h"
#include "channels/parallel_for.h"
#include "pyramid/computed_level.h"
#include "pyramid/resampling.h"
#include "pyramid/scale_schedule.h"

namespace zelnor {

void free_channel_pyramid(ChannelPyramid& pyramid) {
    for (MatrixStack* level : pyramid) free_matrix_stack(level);
    pyramid.clear();
}

float PyramidSettings::channel_exponent(int32_t channel) const {
    if (channel < channels.color_channel_count) return color_exponent;
    if (channel < channels.color_channel_count + channels.magnitude_channel_count) return magnitude_exponent;
    return orientation_exponent;
}

ChannelPyramid build_channel_pyramid(const cv::Mat& image, const PyramidSettings& settings,
                                     const ChannelTables& tables, int32_t thread_count) {
    const int32_t width = image.cols;
    const int32_t height = image.rows;
    const int32_t shrink = settings.shrink;
    const std::vector<float> scales = compute_scales(settings.scales_per_octave, settings.window_width,
                                                     settings.window_height, width, height);
    const int32_t n = static_cast<int32_t>(scales.size());
    ChannelPyramid pyramid(static_cast<size_t>(n), nullptr);
    if (n == 0) return pyramid;

    // Every (k+1)-th scale is computed from pixels; the others are taken from
    // the last computed scale before them.
    // A negative count of approximated scales means none.
    const int32_t step = std::max<int32_t>(settings.approximated_scales, 0) + 1;
    std::vector<uint8_t> computed(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; i += step) computed[i] = 1;
    std::vector<int32_t> reference(static_cast<size_t>(n), 0);
    std::vector<int32_t> computed_levels;
    std::vector<int32_t> approximated_levels;
    for (int32_t i = 0; i < n; ++i) {
        reference[i] = computed[i] ? i : reference[i - 1];
        (computed[i] ? computed_levels : approximated_levels).push_back(i);
    }

    // Computed levels one after the other (their rows are shared out over
    // the threads); approximated levels, cheap each, one per thread.
    for (const int32_t i : computed_levels) {
        const float s = scales[i];
        const int32_t w = static_cast<int32_t>(static_cast<float>(width) * s);
        const int32_t h = static_cast<int32_t>(static_cast<float>(height) * s);
        cv::Mat resized(h, w, CV_8UC3);
        cv::resize(image, resized, resized.size(), 0, 0, cv::INTER_LINEAR);
        // The usual layout aggregates band by band without the full-size stack.
        if (shrink > 1) {
            pyramid[i] = compute_aggregated_channels(settings.channels, tables, resized, shrink, thread_count);
            if (pyramid[i] != nullptr) continue;
        }
        MatrixStack* channels = compute_channels(settings.channels, tables, resized, thread_count);
        if (shrink == 1) {
            pyramid[i] = channels;
        } else {
            pyramid[i] = aggregate_channels(*channels, shrink);
            free_matrix_stack(channels);
        }
    }

    const int32_t channel_count = settings.channels.channel_count;
    parallel_for(static_cast<int32_t>(approximated_levels.size()), thread_count, [&](int32_t k) {
        const int32_t i = approximated_levels[k];
        const float s = scales[i];
        const float sw = static_cast<float>(width) * s;
        const float sh = static_cast<float>(height) * s;
        const int32_t w = static_cast<int32_t>(sw / static_cast<float>(shrink));
        const int32_t h = static_cast<int32_t>(sh / static_cast<float>(shrink));
        const MatrixStack& source = *pyramid[reference[i]];
        const int32_t source_rows = source.matrices[0]->rows;
        const int32_t source_cols = source.matrices[0]->cols;
        MatrixStack* level = alloc_matrix_stack(channel_count, h, w);
        const float t = s / scales[reference[i]];
        for (int32_t c = 0; c < channel_count; ++c) {
            const float factor = std::pow(t, -settings.channel_exponent(c));
            resample_channel(source_cols, source_rows, source.matrices[c]->data[0], w, h,
                             level->matrices[c]->data[0], factor);
        }
        pyramid[i] = level;
    });
    return pyramid;
}

}  // namespace zelnor
