/*
 * Counts the work of the cascade instead of timing it: for each model of a set it builds the
 * channel pyramid of every frame, slides the window over each level and walks the trees until the
 * score drops to the threshold. The counts are summed over the frames and divided by their number
 * only when printed. The walk here is scalar code of its own, so a change to window placement,
 * tree layout or the stopping rule in the classifier has to be repeated here for the counts to
 * stay true.
 */
#include "walk_counts.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "detector/level_buffer.h"
#include "detector/pedestrian_detector.h"

using namespace zelnor;  // NOLINT(google-build-using-namespace)

namespace {

struct WalkCounts {
    int64_t windows = 0;
    int64_t trees = 0;
    int64_t levels = 0;
};

// Returns totals for one frame. The detector must already hold its model, threshold and padding,
// since window size, stride and tree tables are all read from it.
WalkCounts count_walk(PedestrianDetector& d, const cv::Mat& frame) {
    WalkCounts counts;
    ChannelPyramid pyramid =
        d.build_channel_pyramid(frame, d.approximated_scales, d.scales_per_octave, d.window_width, d.window_height, d.shrink);
    const double threshold = static_cast<double>(d.cascade_threshold);
    const int32_t slots = d.nodes_per_tree;
    const int32_t cw = d.window_width / d.shrink;
    const int32_t ch = d.window_height / d.shrink;
    for (const MatrixStackPtr& level : pyramid) {
        const LevelBuffer buffer = make_level_buffer(*level, LevelCells::doubles, d.pyramid_settings().padding);
        ++counts.levels;
        // A level smaller than the window gives a row count of zero or less, so the loops skip it.
        // With shrink 4, stride 4, window height 128 and 60 rows, (240 - 128 + 1) / 4 = 28.25
        // rounds up to 29 positions; the last starts at row 28 and its 32 cells end exactly at row
        // 60.
        const int32_t nx = window_column_count(d, buffer.cols);
        const int32_t ny = static_cast<int32_t>(
            std::ceil(static_cast<float>(d.shrink * buffer.rows - d.window_height + 1) / static_cast<float>(d.stride)));
        for (int32_t x = 0; x < nx; ++x) {
            for (int32_t y = 0; y < ny; ++y) {
                // Cells lie column by column, so moving right by one cell means skipping
                // buffer.rows values. With stride 8 and shrink 4, x = 3 starts at cell column 6.
                const double* window = buffer.cells.data() +
                                       static_cast<int64_t>(d.stride * x / d.shrink) * buffer.rows + d.stride * y / d.shrink;
                ++counts.windows;
                double score = 0.0;
                for (int32_t t = 0; t < d.tree_count; ++t) {
                    ++counts.trees;
                    // Every tree owns the same number of consecutive node slots, with its root in
                    // the first. A child value of 0 marks a leaf.
                    int32_t node = t * slots;
                    while (d.node_child[node] != 0) {
                        const int32_t f = d.node_feature[node];
                        float v = 0.0f;
                        for (int32_t m = 0; m < d.term_count[f]; ++m) {
                            // The stored cell index counts rows first, then columns, then channels
                            // inside the window, and has to be re-expressed for the larger level.
                            // In a window of 16 by 32 cells, cell 1100 is channel 2 with 76 left
                            // over, so column 2 and row 12.
                            const int32_t cell = d.term_cell[f * d.terms_per_feature + m];
                            const int32_t c = cell / (cw * ch);
                            const int32_t rest = cell % (cw * ch);
                            const int32_t offset = (c * buffer.cols + rest / ch) * buffer.rows + rest % ch;
                            // The sum is rounded to single precision after every term.
                            // Accumulating in double instead could move v across a threshold and
                            // change the path.
                            v = static_cast<float>(static_cast<double>(d.term_weight[f * d.terms_per_feature + m]) * window[offset] +
                                                   static_cast<double>(v));
                        }
                        // The two children are neighbours and the stored value is the slot of the
                        // second: with child 2, a v below the threshold goes to slot 1, and an
                        // equal or larger one to slot 2.
                        node = t * slots + (d.node_threshold[node] > v ? d.node_child[node] - 1 : d.node_child[node]);
                    }
                    score = score + static_cast<double>(d.node_value[node]);
                    // The tree that ends the walk has already been counted, so a window
                    // contributes at least one tree whenever the model has any.
                    if (score <= threshold) break;
                }
            }
        }
    }
    free_channel_pyramid(pyramid);
    return counts;
}

// A member of the set in a detector of its own, at the padding and the
// cascade threshold it runs with in the set.
void install_member(PedestrianDetector& d, const ModelSet::Member& member, const DetectOptions& options) {
    // Threshold, offset and padding are assigned after install_model(), so the values of the set
    // have the last word over anything the installation leaves in those fields.
    d.load_report_stream = nullptr;
    d.install_model(member.model->data());
    d.apply_tuning(member_threshold(options.threshold, member.score_scale), options.offset);
    d.level_padding = options.padding_for(*member.model);
}

void print_line(const std::string& what, const WalkCounts& total, double frames) {
    std::printf("%s: %.1f levels, %.0f windows, %.0f trees per frame; %.1f trees per window\n", what.c_str(),
                static_cast<double>(total.levels) / frames, static_cast<double>(total.windows) / frames,
                static_cast<double>(total.trees) / frames,
                static_cast<double>(total.trees) / static_cast<double>(total.windows));
}

}  // namespace

int print_walk_counts(const TimedModel& model, const RealFrames& real) {
    const std::vector<ModelSet::Member>& members = model.set().members();
    const double frames = static_cast<double>(real.frames.size());
    const std::string sizes = size_label(real.frames);
    WalkCounts all;
    // Kept as the base of the closing ratio, which tells how much tree work the whole set costs
    // relative to its first model.
    int64_t first_trees = 0;
    for (size_t k = 0; k < members.size(); ++k) {
        PedestrianDetector detector;
        install_member(detector, members[k], model.options());
        WalkCounts total;
        for (const cv::Mat& f : real.frames) {
            const WalkCounts c = count_walk(detector, f);
            total.windows += c.windows;
            total.trees += c.trees;
            total.levels += c.levels;
        }
        if (k == 0) first_trees = total.trees;
        all.windows += total.windows;
        all.trees += total.trees;
        // Windows and trees add up over the models, but levels don't: the largest total is kept,
        // so models with 30 and 28 levels report 30.
        all.levels = std::max(all.levels, total.levels);
        // With a single model its own line already says everything, so neither a name nor a
        // summary follows.
        if (members.size() == 1) {
            print_line(sizes, total, frames);
            return 0;
        }
        char scale[64];
        std::snprintf(scale, sizeof scale, " (score scale %g)", members[k].score_scale);
        print_line(sizes + ", " + model.member_names()[k] + scale, total, frames);
    }
    std::printf("%s, in all: %.1f levels, %.0f windows, %.0f trees per frame; %.1f trees per window; "
                "%.2f times the first model's trees\n",
                sizes.c_str(), static_cast<double>(all.levels) / frames, static_cast<double>(all.windows) / frames,
                static_cast<double>(all.trees) / frames,
                static_cast<double>(all.trees) / static_cast<double>(all.windows),
                static_cast<double>(all.trees) / static_cast<double>(first_trees));
    return 0;
}
