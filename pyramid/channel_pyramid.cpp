#include "pyramid/channel_pyramid.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <opencv2/imgproc.hpp>

#include "channels/channel_stack.h"
#include "base/error.h"
#include "base/parallel_for.h"
#include "pyramid/computed_level.h"
#include "pyramid/resampling.h"
#include "pyramid/scale_schedule.h"

namespace zelnor {

void free_channel_pyramid(ChannelPyramid& pyramid) { pyramid.clear(); }

float PyramidSettings::channel_exponent(int32_t channel) const {
    if (channel < channels.color_channel_count) return color_exponent;
    if (channel < channels.color_channel_count + channels.magnitude_channel_count) return magnitude_exponent;
    return orientation_exponent;
}

namespace {

// The resized frame of a computed level: the scale times the frame's sides,
// truncated.
cv::Size resized_size(int32_t width, int32_t height, float scale) {
    return {static_cast<int32_t>(static_cast<float>(width) * scale),
            static_cast<int32_t>(static_cast<float>(height) * scale)};
}

// Level i of the plan: computed every step-th scale, else resampled from
// the last computed level before it; sized as the pyramid sizes it.
PyramidLevel plan_level(int32_t i, float scale, int32_t step, int32_t width, int32_t height, int32_t shrink,
                        const std::vector<PyramidLevel>& earlier) {
    PyramidLevel level;
    level.scale = scale;
    level.computed = i % step == 0;
    level.reference = level.computed ? i : earlier[static_cast<size_t>(i - 1)].reference;
    if (level.computed) {
        const cv::Size size = resized_size(width, height, level.scale);
        level.rows = size.height / shrink;
        level.cols = size.width / shrink;
    } else {
        level.rows = static_cast<int32_t>(static_cast<float>(height) * level.scale / static_cast<float>(shrink));
        level.cols = static_cast<int32_t>(static_cast<float>(width) * level.scale / static_cast<float>(shrink));
    }
    return level;
}

// Whether a level, padded, still holds the window, and has at least two
// cells each way (the least that resampling takes).
bool padded_level_holds_window(const PyramidLevel& level, const PyramidSettings& settings) {
    const int64_t shrink = settings.shrink;
    return level.rows >= 2 && level.cols >= 2 &&
           (level.cols + 2 * int64_t{settings.padding.cells_x}) * shrink >= settings.window_width &&
           (level.rows + 2 * int64_t{settings.padding.cells_y}) * shrink >= settings.window_height;
}

}  // namespace

std::vector<PyramidLevel> plan_pyramid(int32_t width, int32_t height, const PyramidSettings& settings) {
    const std::vector<float> scales =
        compute_scales(settings.scales_per_octave, settings.window_width, settings.window_height, width, height);
    // Every (k+1)-th scale is computed from pixels; the others are taken from
    // the last computed scale before them. A negative count of approximated
    // scales means none.
    const int32_t step = std::max<int32_t>(settings.approximated_scales, 0) + 1;
    std::vector<PyramidLevel> levels;
    levels.reserve(scales.size());
    for (size_t i = 0; i < scales.size(); ++i) {
        levels.push_back(
            plan_level(static_cast<int32_t>(i), scales[i], step, width, height, settings.shrink, levels));
    }
    // Padded levels hold the window at coarser scales too: the schedule goes
    // on while the padded level still holds it.
    if (settings.padding.any() && width > 0 && height > 0) {
        for (auto i = static_cast<int32_t>(levels.size());; ++i) {
            const PyramidLevel level = plan_level(i, schedule_scale(i, settings.scales_per_octave), step, width,
                                                  height, settings.shrink, levels);
            if (!padded_level_holds_window(level, settings)) break;
            levels.push_back(level);
        }
    }
    return levels;
}

namespace {

cv::Mat resized_level_image(const cv::Mat& image, const PyramidLevel& level) {
    const cv::Size size = resized_size(image.cols, image.rows, level.scale);
    cv::Mat resized(size, CV_8UC3);
    cv::resize(image, resized, resized.size(), 0, 0, cv::INTER_LINEAR);
    return resized;
}

// The channels of a level from its resized image: band by band for the usual
// layout, else the full-size channels aggregated.
MatrixStackPtr channels_of_resized(cv::Mat resized, const PyramidSettings& settings, const ChannelTables& tables,
                                   int32_t thread_count) {
    const int32_t shrink = settings.shrink;
    // The usual layout aggregates band by band without the full-size stack.
    if (shrink > 1) {
        MatrixStackPtr aggregated =
            compute_aggregated_channels(settings.channels, tables, resized, shrink, thread_count);
        if (aggregated != nullptr) return aggregated;
    }
    MatrixStackPtr channels = compute_channels(settings.channels, tables, resized, thread_count);
    if (shrink == 1) return channels;
    resized.release();
    return aggregate_channels(*channels, shrink);
}

// The most bands of one level (4 pixel rows each with the usual shrink) one
// piece of work takes: a few milliseconds even on the widest frames.
constexpr int64_t kMaxBandsPerTask = 64;

// A piece of work of compute_levels(): bands [first, end) of one level.
struct BandTask {
    size_t level = 0;
    int32_t first = 0;
    int32_t end = 0;
};

}  // namespace

ComputedLevelWork allocate_computed_level(const cv::Mat& image, const PyramidLevel& level,
                                          const PyramidSettings& settings) {
    ComputedLevelWork work;
    // A level at the frame's own size reads the frame itself (resizing to
    // the same size is a copy).
    const cv::Size size = resized_size(image.cols, image.rows, level.scale);
    if (size == image.size() && image.type() == CV_8UC3) {
        work.resized = image;
    } else {
        work.resized.create(size, CV_8UC3);
    }
    if (aggregated_channels_serve(settings.channels, work.resized, settings.shrink)) {
        work.stack = allocate_aggregated_channels(settings.channels, work.resized, settings.shrink);
    }
    return work;
}

void resize_computed_level(const cv::Mat& image, ComputedLevelWork& work, const PyramidSettings& settings,
                           const ChannelTables& tables, int32_t thread_count) {
    if (work.resized.data != image.data) cv::resize(image, work.resized, work.resized.size(), 0, 0, cv::INTER_LINEAR);
    if (work.stack == nullptr) {
        work.stack = channels_of_resized(std::move(work.resized), settings, tables, thread_count);
        work.resized = cv::Mat();
    }
}

ComputedLevelWork start_computed_level(const cv::Mat& image, const PyramidLevel& level,
                                       const PyramidSettings& settings, const ChannelTables& tables,
                                       int32_t thread_count) {
    ComputedLevelWork work = allocate_computed_level(image, level, settings);
    resize_computed_level(image, work, settings, tables, thread_count);
    return work;
}

void compute_level_bands(const ComputedLevelWork& work, const PyramidSettings& settings,
                         const ChannelTables& tables, int32_t first, int32_t end) {
    if (work.resized.empty()) return;
    compute_aggregated_bands(settings.channels, tables, work.resized, settings.shrink, first,
                             std::min(end, work.resized.rows / settings.shrink), *work.stack);
}

int32_t bands_per_task(int64_t bands, int32_t thread_count) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(bands / (int64_t{std::max(thread_count, 1)} * 4), 1, kMaxBandsPerTask));
}

std::vector<MatrixStackPtr> compute_levels(const cv::Mat& image, const std::vector<PyramidLevel>& levels,
                                           const PyramidSettings& settings, const ChannelTables& tables,
                                           int32_t thread_count, const std::atomic<bool>* stop) {
    std::vector<ComputedLevelWork> work;
    work.reserve(levels.size());
    int64_t bands = 0;
    for (const PyramidLevel& level : levels) {
        work.push_back(start_computed_level(image, level, settings, tables, thread_count));
        if (!work.back().resized.empty()) bands += work.back().resized.rows / settings.shrink;
    }
    // Pieces over all levels together, none spanning two levels, the
    // largest levels first.
    const int32_t per_task = bands_per_task(bands, thread_count);
    std::vector<BandTask> tasks;
    for (size_t k = 0; k < levels.size(); ++k) {
        if (work[k].resized.empty()) continue;
        const int32_t level_bands = work[k].resized.rows / settings.shrink;
        for (int32_t first = 0; first < level_bands; first += per_task) {
            tasks.push_back({k, first, std::min(level_bands, first + per_task)});
        }
    }
    parallel_for(static_cast<int32_t>(tasks.size()), thread_count, [&](int32_t t) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Error(ErrorKind::stopped, kStoppedMessage);
        const BandTask& task = tasks[static_cast<size_t>(t)];
        compute_level_bands(work[task.level], settings, tables, task.first, task.end);
    });
    std::vector<MatrixStackPtr> stacks;
    stacks.reserve(levels.size());
    for (ComputedLevelWork& w : work) stacks.push_back(std::move(w.stack));
    return stacks;
}

MatrixStackPtr compute_level(const cv::Mat& image, const PyramidLevel& level, const PyramidSettings& settings,
                             const ChannelTables& tables, int32_t thread_count) {
    return channels_of_resized(resized_level_image(image, level), settings, tables, thread_count);
}

float approximation_factor(const PyramidSettings& settings, const PyramidLevel& reference_level,
                           const PyramidLevel& level, int32_t channel) {
    const float t = level.scale / reference_level.scale;
    return std::pow(t, -settings.channel_exponent(channel));
}

MatrixStackPtr approximate_level(const MatrixStack& reference, const PyramidLevel& reference_level,
                                 const PyramidLevel& level, const PyramidSettings& settings,
                                 int32_t thread_count) {
    const int32_t channel_count = settings.channels.channel_count;
    const int32_t source_rows = reference.matrices[0]->rows;
    const int32_t source_cols = reference.matrices[0]->cols;
    // resample_channel writes every cell.
    MatrixStackPtr result = make_matrix_stack_for_overwrite(channel_count, level.rows, level.cols);
    parallel_for(channel_count, thread_count, [&](int32_t c) {
        const float factor = approximation_factor(settings, reference_level, level, c);
        resample_channel(source_cols, source_rows, reference.matrices[c]->data[0], level.cols, level.rows,
                         result->matrices[c]->data[0], factor);
    });
    return result;
}

ChannelPyramid build_channel_pyramid(const cv::Mat& image, const PyramidSettings& settings,
                                     const ChannelTables& tables, int32_t thread_count) {
    const std::vector<PyramidLevel> levels = plan_pyramid(image.cols, image.rows, settings);
    ChannelPyramid pyramid(levels.size());
    std::vector<int32_t> approximated;
    // Computed levels one after the other (their rows are shared out over
    // the threads); approximated levels, cheap each, one per thread.
    for (size_t i = 0; i < levels.size(); ++i) {
        if (levels[i].computed) {
            pyramid[i] = compute_level(image, levels[i], settings, tables, thread_count);
        } else {
            approximated.push_back(static_cast<int32_t>(i));
        }
    }
    parallel_for(static_cast<int32_t>(approximated.size()), thread_count, [&](int32_t k) {
        const PyramidLevel& level = levels[static_cast<size_t>(approximated[k])];
        const auto reference = static_cast<size_t>(level.reference);
        pyramid[static_cast<size_t>(approximated[k])] =
            approximate_level(*pyramid[reference], levels[reference], level, settings);
    });
    return pyramid;
}

}  // namespace zelnor
