#pragma once
// The channel pyramid of one frame: one aggregated channel stack per scale of
// the schedule, full size first. Every (approximated_scales + 1)-th scale is
// computed from the resized frame's pixels; the scales in between are
// resampled from the last computed one and corrected by the channel group's
// power law (scale ratio to the power of minus its exponent).
#include <cstdint>
#include <vector>

#include "channels/channel_layout.h"
#include "channels/channel_tables.h"
#include "channels/matrix.h"

namespace cv { class Mat; }

namespace zelnor {

// A ChannelPyramid owns nothing by itself: whoever holds it releases every
// stack with free_channel_pyramid() (or free_matrix_stack() on each).
using ChannelPyramid = std::vector<MatrixStack*>;

// What the pyramid reads: the channel layout, the schedule, the window, the
// aggregation factor and the power-law exponents of the three channel groups.
struct PyramidSettings {
    ChannelLayout channels;
    int32_t approximated_scales = 0;  // approximated scales between computed ones; negative means none
    int32_t scales_per_octave = 0;
    int32_t window_width = 0;   // level pixels
    int32_t window_height = 0;  // level pixels
    int32_t shrink = 0;         // level pixels per cell along each axis
    float color_exponent = 0.0f;
    float magnitude_exponent = 0.0f;
    float orientation_exponent = 0.0f;

    // The exponent of the power law by which a channel's mean follows the scale.
    float channel_exponent(int32_t channel) const;
};

// requires: image 8-bit BGR; settings.shrink >= 1, scales_per_octave >= 1,
// window sides >= 1, channels.channel_count >= 1.
// ensures: one stack of channel_count matrices per scale of
// compute_scales(scales_per_octave, window, image size), each of
// (rows * scale) / shrink x (cols * scale) / shrink cells, owned by the
// caller; empty for a frame smaller than the window. The values do not
// depend on thread_count.
ChannelPyramid build_channel_pyramid(const cv::Mat& image, const PyramidSettings& settings,
                                     const ChannelTables& tables, int32_t thread_count);

// Releases every level and empties the pyramid.
void free_channel_pyramid(ChannelPyramid& pyramid);

}  // namespace zelnor
