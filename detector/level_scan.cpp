/*
 * Classifies the windows of pyramid levels and gathers the accepted ones as boxes in frame pixels.
 * The LevelScanTasks constructor plans the range size, then add_level() puts into the graph, per
 * model, one task that resolves the level's terms and a set of range tasks that wait for it. Each
 * range task writes only to its own Range, so the walks need no lock, and boxes() joins the ranges
 * in planned order once the graph has run. The models and levels are held by reference and must
 * outlive the tasks.
 */
#include "detector/level_scan.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "detector/window_box.h"
#include "detector/window_classifier.h"

namespace zelnor {

namespace {

// The most window columns one task scans: enough to keep the bookkeeping
// negligible. On several threads the ranges hold about as many windows each
// and are smaller, so that the columns of a large level where the cascade
// goes deep (people) are shared out too: about kRangesPerThread ranges per
// thread over all levels.
constexpr int32_t kColumnsPerTask = 16;
constexpr int64_t kRangesPerThread = 8;

// Nearest 32-bit integer of a single-precision value, ties to even.
int32_t round_to_int(float value) { return static_cast<int32_t>(std::nearbyint(value)); }

}  // namespace

// Dividing by g undoes the level's scaling: with a shrink of 4, 60 level rows and 480 image rows,
// g is 240 / 480 = 0.5, so a box width of 40 becomes 80.
DetectionBox map_to_frame(const CompiledModel& model, const DetectionBox& candidate, int32_t level_rows,
                          int32_t image_rows, const LevelPadding& padding) {
    // The level's size relative to the frame, from its rows alone.
    const float g = static_cast<float>(model.shrink * level_rows) / static_cast<float>(image_rows);
    const auto frame_offset = static_cast<float>(kBoxFrameOffset);
    // The padding is taken off in whole pixels before the division by g: 2 padding cells at a
    // shrink of 4 move the box back by 8.
    const int32_t left = candidate.left - model.shrink * padding.cells_x;
    const int32_t top = candidate.top - model.shrink * padding.cells_y;
    return {round_to_int(static_cast<float>(left + model.box_left_offset) / g + frame_offset),
            round_to_int(static_cast<float>(top + model.box_top_offset) / g + frame_offset),
            round_to_int(model.box_width / g), round_to_int(model.box_height / g), candidate.score};
}

// A relaxed load is enough because the flag is only polled here and no other data is read on the
// strength of it.
void throw_if_stopped(const std::atomic<bool>* stop) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Error(ErrorKind::stopped, kStoppedMessage);
}

std::vector<DetectionBox> scan_levels(const CompiledModel& model, const std::vector<LevelBuffer>& levels,
                                      int32_t image_rows, float cascade_threshold, int32_t thread_count) {
    // These terms live only for this call, so nothing is kept for a next frame.
    std::vector<LevelTerms> level_terms;
    return scan_levels(model, levels, image_rows, cascade_threshold, thread_count, level_terms);
}

std::vector<DetectionBox> scan_levels(const CompiledModel& model, const std::vector<LevelBuffer>& levels,
                                      int32_t image_rows, float cascade_threshold, int32_t thread_count,
                                      std::vector<LevelTerms>& level_terms, const std::atomic<bool>* stop) {
    // The first term stays at its default of 0, so level l's terms land at index l.
    const std::vector<LevelScanModel> one{{&model, cascade_threshold, levels.size(), &level_terms}};
    return std::move(scan_levels(one, levels, image_rows, thread_count, stop).front());
}

LevelScanTasks::LevelScanTasks(const std::vector<LevelScanModel>& models, const std::vector<LevelBuffer>& levels,
                               int32_t image_rows, int32_t thread_count, const std::atomic<bool>* stop)
    : models_(models), levels_(levels), image_rows_(image_rows), stop_(stop), ranges_(models.size()) {
    int64_t windows = 0;
    for (size_t m = 0; m < models.size(); ++m) {
        const LevelScanModel& scan = models[m];
        const size_t count = std::min(scan.level_count, levels.size());
        // The terms grow here, before any task exists, because tasks hold references into this
        // vector while they run. It never shrinks, so entries outside this part survive: a first
        // term of 3 with 2 levels needs at least 5.
        if (scan.terms->size() < scan.first_term + count) scan.terms->resize(scan.first_term + count);
        ranges_[m].resize(count);
        for (size_t l = 0; l < count; ++l) {
            windows += int64_t{window_column_count(*scan.model, levels[l].cols)} *
                       window_row_count(*scan.model, levels[l].rows);
        }
    }
    // With 6400 windows and 4 threads a range aims at 6400 / (8 * 4) = 200 windows.
    windows_per_range_ = std::max<int64_t>(1, windows / (kRangesPerThread * std::max(thread_count, 1)));
}

void LevelScanTasks::add_level(TaskGraph& graph, size_t level, const std::vector<int32_t>& filled) {
    const LevelBuffer& buffer = levels_[level];
    // Costs in the time of filling one cell: resolving the terms takes about
    // half of that per cell when it makes the planes, else (the fill made
    // them) about twice that per node for the bounds; the walk about three
    // times that per window and channel.
    const double cells = static_cast<double>(buffer.rows) * buffer.cols * models_.front().model->channel_count;
    for (size_t m = 0; m < models_.size(); ++m) {
        if (level >= ranges_[m].size()) continue;
        const int32_t columns = window_column_count(*models_[m].model, buffer.cols);
        // A level too narrow for a window gets no tasks; its list of ranges stays empty and
        // boxes() adds nothing for it.
        if (columns <= 0) continue;
        const double nodes = static_cast<double>(models_[m].model->batched.even_thresholds.size());
        const int32_t terms = graph.add([this, m, level] { resolve_terms(m, level); },
                                        buffer.estimate_planes.empty() ? 0.6 * cells : 2.0 * nodes);
        // Only the terms task waits for the fill; the walks wait for the terms and so for the fill
        // as well.
        for (const int32_t f : filled) graph.wait_for(terms, f);
        std::vector<Range>& ranges = ranges_[m][level];
        ranges.clear();
        const int64_t rows = std::max(window_row_count(*models_[m].model, buffer.rows), 1);
        // At 200 windows per range, 50 window rows give 4 columns, 10 rows give 20, cut to 16, and
        // 500 rows give 0, raised to 1 so that the loop below advances.
        const auto per_range = static_cast<int32_t>(std::clamp<int64_t>(windows_per_range_ / rows, 1, kColumnsPerTask));
        for (int32_t x = 0; x < columns; x += per_range) ranges.push_back({x, std::min(x + per_range, columns), {}});
        // Tasks are added only after all ranges are in place, since they keep references to them
        // and a growing vector would move its elements.
        for (Range& range : ranges) {
            const double cost = 2.6 * cells * (range.x_end - range.x_begin) / buffer.cols;
            const int32_t walk = graph.add([this, m, level, &range] { scan_range(m, level, range); }, cost);
            graph.wait_for(walk, terms);
        }
    }
}

LevelTerms& LevelScanTasks::terms(size_t model, size_t level) const {
    const LevelScanModel& scan = models_[model];
    // The reference points into the caller's vector, which must not be resized while the tasks
    // run.
    return (*scan.terms)[scan.first_term + level];
}

void LevelScanTasks::resolve_terms(size_t model, size_t level) const {
    resolve_level_terms(*models_[model].model, levels_[level], terms(model, level));
}

void LevelScanTasks::scan_range(size_t model, size_t level, Range& range) const {
    throw_if_stopped(stop_);
    const LevelScanModel& scan = models_[model];
    const LevelBuffer& buffer = levels_[level];
    const ColumnCells cells{buffer.cells.empty() ? nullptr : buffer.cells.data(), buffer.cell_floats.get()};
    const std::vector<DetectionBox> candidates =
        classify_window_columns(*scan.model, terms(model, level), cells, buffer.cols, buffer.rows, range.x_begin,
                                range.x_end, scan.cascade_threshold);
    range.boxes.clear();
    range.boxes.reserve(candidates.size());
    // Padding lies on both sides, so it counts twice: 64 buffer rows with 2 padding rows each
    // leave 60. The scale in map_to_frame() must come from these rows, or padded levels would map
    // to boxes of the wrong size.
    const int32_t own_rows = buffer.rows - 2 * buffer.padding.cells_y;
    for (const DetectionBox& b : candidates) {
        range.boxes.push_back(map_to_frame(*scan.model, b, own_rows, image_rows_, buffer.padding));
    }
}

std::vector<std::vector<DetectionBox>> LevelScanTasks::boxes() const {
    std::vector<std::vector<DetectionBox>> all(models_.size());
    for (size_t m = 0; m < models_.size(); ++m) {
        // Counting first lets one reservation hold all of the model's boxes.
        size_t count = 0;
        for (const std::vector<Range>& level : ranges_[m]) {
            for (const Range& range : level) count += range.boxes.size();
        }
        all[m].reserve(count);
        for (const std::vector<Range>& level : ranges_[m]) {
            for (const Range& range : level) all[m].insert(all[m].end(), range.boxes.begin(), range.boxes.end());
        }
    }
    return all;
}

std::vector<std::vector<DetectionBox>> scan_levels(const std::vector<LevelScanModel>& models,
                                                   const std::vector<LevelBuffer>& levels, int32_t image_rows,
                                                   int32_t thread_count, const std::atomic<bool>* stop) {
    LevelScanTasks scan(models, levels, image_rows, thread_count, stop);
    TaskGraph graph;
    // The buffers are already filled here, so the terms tasks have nothing to wait for.
    for (size_t l = 0; l < levels.size(); ++l) scan.add_level(graph, l, {});
    graph.run(thread_count);
    return scan.boxes();
}

}  // namespace zelnor
