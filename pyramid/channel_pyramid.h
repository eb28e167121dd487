#pragma once
// The channel pyramid of one frame: one aggregated channel stack per scale of
// the schedule, full size first. Every (approximated_scales + 1)-th scale is
// computed from the resized frame's pixels; the scales in between are
// resampled from the last computed one and corrected by the channel group's
// power law (scale ratio to the power of minus its exponent).
//
// A pyramid can be built whole (build_channel_pyramid) or level by level
// (plan_pyramid, then compute_level and approximate_level), which gives
// the same stacks element for element and lets a caller hold only the
// levels it is working on.
#include <atomic>
#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "channels/channel_layout.h"
#include "channels/channel_tables.h"
#include "channels/matrix.h"
#include "pyramid/level_padding.h"

namespace zelnor {

// The levels of one frame, each owned by its slot.
using ChannelPyramid = std::vector<MatrixStackPtr>;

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
    // Fill cells around every level; padded levels also continue the
    // schedule to coarser scales (see plan_pyramid).
    LevelPadding padding;

    // The exponent of the power law by which a channel's mean follows the scale.
    float channel_exponent(int32_t channel) const;
};

// One level of the plan: its scale, whether it is computed from pixels, the
// computed level it is resampled from (itself when computed), and its size
// in cells.
struct PyramidLevel {
    float scale = 0.0f;
    bool computed = false;
    int32_t reference = 0;
    int32_t rows = 0;
    int32_t cols = 0;
};

// requires: settings.shrink >= 1, scales_per_octave >= 1, window sides >= 1.
// ensures: one entry per scale of compute_scales(scales_per_octave, window,
// width, height), level 0 computed; empty for a frame smaller than the
// window. With padding, the schedule then goes on to the coarser scales
// 2^(-i / scales_per_octave) at which the level, padded, still holds the
// window and has at least 2 x 2 cells (so a frame smaller than the window
// may have levels); the earlier levels stay as they are. The sizes are the
// level's own cells, without the padding.
std::vector<PyramidLevel> plan_pyramid(int32_t width, int32_t height, const PyramidSettings& settings);

// requires: image 8-bit BGR; level computed, from plan_pyramid for this
// image and settings; channels.channel_count >= 1.
// ensures: the level's stack of channel_count matrices of level.rows x
// level.cols cells. Rows are shared out over up to thread_count threads.
// throws: Error when memory runs out.
MatrixStackPtr compute_level(const cv::Mat& image, const PyramidLevel& level, const PyramidSettings& settings,
                             const ChannelTables& tables, int32_t thread_count);

// The stacks of several computed levels (each as compute_level() gives it,
// element for element) in one parallel pass over the bands of all of them
// (for the usual layout; other layouts one level after the other).
// requires: as compute_level, for every level.
// throws: Error when memory runs out; Error (stopped) once *stop is set,
// when stop is given (polled between pieces of a few bands).
std::vector<MatrixStackPtr> compute_levels(const cv::Mat& image, const std::vector<PyramidLevel>& levels,
                                           const PyramidSettings& settings, const ChannelTables& tables,
                                           int32_t thread_count, const std::atomic<bool>* stop = nullptr);

// A computed level in steps, so that its pieces of work can join a larger
// schedule: allocate_computed_level() sizes the resized frame and the stack
// (on the calling thread, whose heap then serves the next frame's levels
// too); resize_computed_level() resizes the frame into it (for a layout
// other than the usual one it computes the whole stack, on up to
// thread_count threads, and leaves no bands to do); then
// compute_level_bands() computes bands [first, end) of the level's
// level.rows bands, each band exactly once, any number of them on different
// threads at once. The stack is then compute_level()'s, element for element.
// start_computed_level() is the first two steps.
struct ComputedLevelWork {
    cv::Mat resized;  // empty when no bands are left to compute
    MatrixStackPtr stack;
};
// requires: as compute_level.
ComputedLevelWork allocate_computed_level(const cv::Mat& image, const PyramidLevel& level,
                                          const PyramidSettings& settings);
void resize_computed_level(const cv::Mat& image, ComputedLevelWork& work, const PyramidSettings& settings,
                           const ChannelTables& tables, int32_t thread_count);
ComputedLevelWork start_computed_level(const cv::Mat& image, const PyramidLevel& level,
                                       const PyramidSettings& settings, const ChannelTables& tables,
                                       int32_t thread_count);
void compute_level_bands(const ComputedLevelWork& work, const PyramidSettings& settings,
                         const ChannelTables& tables, int32_t first, int32_t end);

// The bands one piece of work takes when `bands` bands in all are shared out
// over thread_count threads: about four pieces per thread, at most a few
// milliseconds each even on the widest frames (so that a stop request is
// seen soon).
int32_t bands_per_task(int64_t bands, int32_t thread_count);

// requires: reference is the stack of the computed level `reference_level`
// that level names as its reference.
// ensures: the level's stack, resampled from the reference and corrected by
// each channel's power law; the channels are shared out over up to
// thread_count threads.
// throws: Error when memory runs out.
MatrixStackPtr approximate_level(const MatrixStack& reference, const PyramidLevel& reference_level,
                                 const PyramidLevel& level, const PyramidSettings& settings,
                                 int32_t thread_count = 1);

// The factor an approximated level's channel is multiplied by after
// resampling: the scale ratio to the power of minus the channel's exponent.
float approximation_factor(const PyramidSettings& settings, const PyramidLevel& reference_level,
                           const PyramidLevel& level, int32_t channel);

// requires: as compute_level.
// ensures: every level of plan_pyramid(image size, settings), in order; the
// values do not depend on thread_count.
// throws: Error when memory runs out (nothing stays allocated).
ChannelPyramid build_channel_pyramid(const cv::Mat& image, const PyramidSettings& settings,
                                     const ChannelTables& tables, int32_t thread_count);

// Releases every level and empties the pyramid.
void free_channel_pyramid(ChannelPyramid& pyramid);

}  // namespace zelnor
