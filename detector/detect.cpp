#include <algorithm>
#include <new>
#include <opencv2/core.hpp>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/parallel_for.h"
#include "base/task_graph.h"
#include "detector/box_refinement.h"
#include "detector/level_batches.h"
#include "detector/detect_workspace.h"
#include "detector/level_buffer.h"
#include "detector/level_estimates.h"
#include "detector/level_scan.h"
#include "detector/memory_estimate.h"
#include "detector/non_maximum_suppression.h"
#include "detector/detect_frame.h"
#include "detector/window_classifier.h"

namespace zelnor {

namespace {

// One model of a group that scans one pyramid together.
struct GroupMember {
    size_t index = 0;          // its place among the frame's models
    int32_t level_count = 0;   // the levels of its own pyramid plan
};

// The boxes of every level, in pyramid order, before suppression, per member
// of the group (indexed like the frame's models). settings is the pyramid
// with the most levels; every member's own plan is a prefix of it. Only
// computed levels have stacks; each is kept while a later batch still
// resamples from it.
void scan_pyramid(const cv::Mat& image, const PyramidSettings& settings, const ChannelTables& tables,
                  const std::vector<FrameModel>& models, const std::vector<GroupMember>& group, int32_t thread_count,
                  DetectWorkspace& workspace, const std::atomic<bool>* stop,
                  std::vector<std::vector<DetectionBox>>& boxes) {
    LevelCells kept = level_cells_for(*models[group.front().index].model);
    // The filtered walk's planes are made once per level, for every model.
    bool planes = false;
    for (const GroupMember& member : group) {
        if (level_cells_for(*models[member.index].model) != kept) kept = LevelCells::both;
        planes = planes || models[member.index].model->batched.filtered != nullptr;
    }
    const std::vector<PyramidLevel> levels = plan_pyramid(image.cols, image.rows, settings);
    const auto n = static_cast<int32_t>(levels.size());
    std::vector<int32_t> last_use(static_cast<size_t>(n), -1);  // last level reading each reference
    for (int32_t i = 0; i < n; ++i) last_use[static_cast<size_t>(levels[i].reference)] = i;

    ChannelPyramid stacks(static_cast<size_t>(n));
    // On one thread the levels go one at a time, each buffer reusing the
    // last one's storage while it is still in the cache, and the walk reads
    // the cells just written.
    const int64_t batch_cells = thread_count > 1 ? kBatchCells : 0;
    std::vector<LevelBuffer>& buffers = workspace.buffers;
    if (workspace.terms.size() < models.size()) workspace.terms.resize(models.size());
    const int32_t channels = settings.channels.channel_count;
    for (int32_t first = 0; first < n;) {
        throw_if_stopped(stop);
        const int32_t end = level_batch_end(levels, first, settings, batch_cells);
        const auto count = static_cast<size_t>(end - first);
        int64_t bands = 0;
        for (int32_t i = first; i < end; ++i) {
            if (levels[i].computed) bands += levels[i].rows;
        }
        // The batch as one graph of tasks: a computed level's resized frame,
        // then its bands of rows; once those are done every channel of each
        // level resampled from it (or copied, for the level itself) into the
        // level's buffer; once a buffer is full, that level's terms and then
        // its ranges of window columns. The threads go from one stage to the
        // next level by level, with no barrier between stages, the longest
        // chains of work first. A batch of one computed level (on one
        // thread, or a huge level) is computed before its buffer is had, its
        // resized frame gone by then, which keeps such a level's memory low.
        TaskGraph graph;
        TaskGraph computing;
        const bool lone = count == 1 && levels[first].computed;
        TaskGraph& compute_into = lone ? computing : graph;
        std::vector<ComputedLevelWork> work(count);
        std::vector<int32_t> built(count, -1);  // per computed level: the task after which its stack is complete
        const int32_t per_task = bands_per_task(bands, thread_count);
        for (int32_t i = first; i < end; ++i) {
            if (!levels[i].computed) continue;
            const auto k = static_cast<size_t>(i - first);
            const double cells = static_cast<double>(channels) * levels[i].rows * levels[i].cols;
            work[k] = allocate_computed_level(image, levels[i], settings);
            const int32_t started = compute_into.add(
                [&, i, k] {
                    throw_if_stopped(stop);
                    resize_computed_level(image, work[k], settings, tables, thread_count);
                    const Matrix& m = *work[k].stack->matrices[0];
                    if (m.rows != levels[i].rows || m.cols != levels[i].cols) {
                        throw Error(ErrorKind::invalid_range, "detect: a computed level differs from its planned size");
                    }
                },
                0.5 * cells);
            std::vector<int32_t> band_tasks;
            for (int32_t b = 0; b < levels[i].rows; b += per_task) {
                const int32_t b_end = std::min(b + per_task, levels[i].rows);
                const int32_t band_task = compute_into.add(
                    [&, k, b, b_end] {
                        throw_if_stopped(stop);
                        compute_level_bands(work[k], settings, tables, b, b_end);
                    },
                    4.0 * cells * (b_end - b) / levels[i].rows);
                compute_into.wait_for(band_task, started);
                band_tasks.push_back(band_task);
            }
            // The stack is complete: the resized frame is no longer needed.
            built[k] = compute_into.add([&, k] { work[k].resized.release(); }, 0.0);
            compute_into.wait_for(built[k], started);
            for (const int32_t band_task : band_tasks) compute_into.wait_for(built[k], band_task);
        }
        if (lone) {
            computing.run(thread_count);
            built[0] = -1;
        }
        buffers.resize(count);
        for (int32_t i = first; i < end; ++i) {
            LevelBuffer& buffer = buffers[static_cast<size_t>(i - first)];
            buffer = allocate_level_buffer(channels, levels[i].rows, levels[i].cols, kept, settings.padding,
                                           std::move(buffer));
            if (planes) prepare_estimate_planes(buffer, channels);
        }
        // Each member scans the batch's levels that its own plan has.
        std::vector<LevelScanModel> scans;
        for (const GroupMember& member : group) {
            const int32_t levels_scanned = std::clamp(member.level_count - first, 0, end - first);
            scans.push_back({models[member.index].model, models[member.index].cascade_threshold,
                             static_cast<size_t>(levels_scanned), &workspace.terms[member.index],
                             static_cast<size_t>(first)});
        }
        LevelScanTasks scan(scans, buffers, image.rows, thread_count, stop);
        for (int32_t i = first; i < end; ++i) {
            const int32_t ref = levels[i].reference;
            const bool ref_in_batch = ref >= first;
            LevelBuffer& buffer = buffers[static_cast<size_t>(i - first)];
            const double cells = static_cast<double>(buffer.rows) * buffer.cols;
            std::vector<int32_t> filled;
            for (int32_t c = 0; c < channels; ++c) {
                const int32_t fill = graph.add(
                    [&, i, c, ref, ref_in_batch] {
                        const MatrixStack& stack =
                            ref_in_batch ? *work[static_cast<size_t>(ref - first)].stack : *stacks[ref];
                        const Matrix& reference_channel = *stack.matrices[c];
                        LevelBuffer& into = buffers[static_cast<size_t>(i - first)];
                        if (levels[i].computed) {
                            fill_level_channel(into, c, reference_channel);
                        } else {
                            fill_resampled_channel(into, c, reference_channel,
                                                   approximation_factor(settings, levels[ref], levels[i], c));
                        }
                        fill_channel_estimates(into, c);
                    },
                    planes ? 1.5 * cells : cells);
                if (ref_in_batch && built[static_cast<size_t>(ref - first)] >= 0) {
                    graph.wait_for(fill, built[static_cast<size_t>(ref - first)]);
                }
                filled.push_back(fill);
            }
            scan.add_level(graph, static_cast<size_t>(i - first), filled);
        }
        graph.run(thread_count);
        const std::vector<std::vector<DetectionBox>> found = scan.boxes();
        for (size_t g = 0; g < group.size(); ++g) {
            std::vector<DetectionBox>& into = boxes[group[g].index];
            into.insert(into.end(), found[g].begin(), found[g].end());
        }
        for (int32_t i = first; i < end; ++i) {
            if (levels[i].computed) stacks[i] = std::move(work[static_cast<size_t>(i - first)].stack);
        }
        for (int32_t i = 0; i < end; ++i) {
            if (last_use[i] >= 0 && last_use[i] < end) stacks[i].reset();
        }
        first = end;
    }
}

// A scaled model's boxes with their scores times scale, kept when the
// scaled score is above the common threshold (its cascade ran a little
// below it); a model of scale 1 keeps its boxes as they are.
void put_on_common_scale(std::vector<DetectionBox>& boxes, double scale, double threshold) {
    if (scale == 1.0) return;
    size_t kept = 0;
    for (DetectionBox box : boxes) {
        box.score *= scale;
        if (box.score > threshold) boxes[kept++] = box;
    }
    boxes.resize(kept);
}

// Two pyramids agree on every level they both have when they differ at most
// in the window, which only decides where each plan ends.
bool same_levels(const PyramidSettings& a, const PyramidSettings& b) {
    const ChannelLayout& x = a.channels;
    const ChannelLayout& y = b.channels;
    return x.color_input == y.color_input && x.color_space == y.color_space &&
           x.color_channel_count == y.color_channel_count &&
           x.magnitude_channel_count == y.magnitude_channel_count &&
           x.orientation_channel_count == y.orientation_channel_count && x.channel_count == y.channel_count &&
           a.approximated_scales == b.approximated_scales && a.scales_per_octave == b.scales_per_octave &&
           a.shrink == b.shrink && a.color_exponent == b.color_exponent &&
           a.magnitude_exponent == b.magnitude_exponent && a.orientation_exponent == b.orientation_exponent &&
           a.padding.cells_x == b.padding.cells_x && a.padding.cells_y == b.padding.cells_y;
}

// The models in groups that share one pyramid, each group led by the member
// whose plan has the most levels (the smallest window).
struct PyramidGroup {
    size_t lead = 0;
    int32_t lead_levels = 0;  // the levels of the lead's plan
    std::vector<GroupMember> members;
};

std::vector<PyramidGroup> group_by_pyramid(const std::vector<FrameModel>& models, int32_t cols, int32_t rows,
                                           bool share) {
    std::vector<PyramidGroup> groups;
    for (size_t m = 0; m < models.size(); ++m) {
        const auto count = static_cast<int32_t>(plan_pyramid(cols, rows, models[m].settings).size());
        PyramidGroup* joined = nullptr;
        for (PyramidGroup& group : groups) {
            if (share && same_levels(models[group.lead].settings, models[m].settings)) joined = &group;
        }
        if (joined == nullptr) joined = &groups.emplace_back(PyramidGroup{m, 0, {}});
        joined->members.push_back({m, count});
        if (count > joined->lead_levels) {
            joined->lead = m;
            joined->lead_levels = count;
        }
    }
    return groups;
}

}  // namespace

void check_frame_fits(const cv::Mat& image, const PyramidSettings& settings) {
    // Window cells are addressed with 32-bit offsets into a level's buffer.
    const int32_t shrink = settings.shrink;
    const int64_t level0_cells = static_cast<int64_t>(settings.channels.channel_count) *
                                 (image.rows / shrink + 1 + 2 * int64_t{settings.padding.cells_y}) *
                                 (image.cols / shrink + 1 + 2 * int64_t{settings.padding.cells_x});
    if (level0_cells > INT32_MAX) {
        throw Error(ErrorKind::frame_too_large, "detect: a " + std::to_string(image.cols) + "x" +
                                                    std::to_string(image.rows) + " frame is too large to scan");
    }
}

std::vector<DetectionBox> detect_frame(const cv::Mat& image, const PyramidSettings& settings,
                                       const ChannelTables& tables, const CompiledModel& model,
                                       float cascade_threshold, int32_t thread_count, WorkspacePool& workspaces,
                                       const FrameRun& run) {
    const std::vector<FrameModel> one{{&model, settings, cascade_threshold, 1.0}};
    return detect_frame_models(image, tables, one, cascade_threshold, thread_count, workspaces, run);
}

std::vector<DetectionBox> detect_frame_models(const cv::Mat& image, const ChannelTables& tables,
                                              const std::vector<FrameModel>& models, double threshold,
                                              int32_t thread_count, WorkspacePool& workspaces, const FrameRun& run) {
    // Only 8-bit three-channel frames are read; anything else has no boxes.
    if (image.empty() || image.type() != CV_8UC3) return {};
    // A model without trees learnt nothing: no window of it is a person,
    // whatever the threshold (each would otherwise score 0).
    std::vector<FrameModel> used;
    for (const FrameModel& m : models) {
        if (m.model->tree_count > 0) used.push_back(m);
    }
    if (used.empty()) return {};
    for (const FrameModel& m : used) check_frame_fits(image, m.settings);
    const std::vector<PyramidGroup> groups = group_by_pyramid(used, image.cols, image.rows, run.share_levels);
    // The groups are scanned one after the other: the largest of them is
    // what the detection needs at once.
    int64_t needed = 0;
    for (const PyramidGroup& group : groups) {
        int64_t cell_bytes = 0;
        for (const GroupMember& member : group.members) cell_bytes += level_cell_bytes(*used[member.index].model);
        needed = std::max(needed, estimate_scan_memory(used[group.lead].settings, cell_bytes, image.cols, image.rows,
                                                       thread_count));
    }
    check_memory_budget(needed, run.memory_budget,
                        "detection in a " + std::to_string(image.cols) + "x" + std::to_string(image.rows) + " frame");
    try {
        std::vector<std::vector<DetectionBox>> found(used.size());
        {
            const WorkspacePool::Lease workspace = workspaces.borrow();
            for (const PyramidGroup& group : groups) {
                scan_pyramid(image, used[group.lead].settings, tables, used, group.members, thread_count, *workspace,
                             run.stop, found);
            }
        }
        const auto suppress = [&](std::vector<DetectionBox> boxes) {
            if (!run.refine) return suppress_overlaps(std::move(boxes), 0.5f, run.stop);
            return refine_survivors(rank_and_suppress(std::move(boxes), 0.5f, run.stop), threshold);
        };
        for (size_t m = 0; m < used.size(); ++m) put_on_common_scale(found[m], used[m].score_scale, threshold);
        // One suppression over the boxes of all levels together.
        if (used.size() == 1) return suppress(std::move(found.front()));
        // With several models, each model's boxes go through their own
        // suppression (and refinement) first, then the survivors of all
        // through one more: a person keeps each model's best box of it,
        // the better of which survives.
        std::vector<DetectionBox> survivors;
        for (std::vector<DetectionBox>& boxes : found) {
            const std::vector<DetectionBox> kept = suppress(std::move(boxes));
            survivors.insert(survivors.end(), kept.begin(), kept.end());
        }
        return suppress_overlaps(std::move(survivors), 0.5f, run.stop);
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage);
    }
}

}  // namespace zelnor
