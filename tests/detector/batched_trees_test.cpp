// The vector tree walks against the plain walk: identical boxes and
// bit-identical scores on every level of frames of odd sizes, for random
// models with single-cell features, weighted multi-term features, uneven
// and deeper trees and one-leaf trees, with and without the
// single-precision estimates; on levels whose cells the estimates cannot
// follow; whole detections on one and several threads; and models and
// scans the vector walks leave to the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "detector/batched_walk_avx512.h"
#include "detector/batched_walk.h"
#include "detector/estimate_planes.h"
#include "detector/level_buffer.h"
#include "detector/level_scan.h"
#include "detector/pedestrian_detector.h"
#include "detector/window_classifier.h"
#include "tests/channels/test_frames.h"
#include "tests/detector/tree_model.h"

using namespace zelnor;  // NOLINT(google-build-using-namespace)
using zelnor_test::TreeModel;

namespace {

// The cascade threshold of every walk compared here: low enough that some
// windows pass every tree.
constexpr float kThreshold = -2.5f;

struct RandomModelCase {
    const char* name;
    int32_t depth;          // of the full trees; some inner nodes become leaves
    int32_t max_terms;      // terms per feature, 1 = single cells
    bool unit_weights;      // every weight 1
    float leaf_cut;         // chance that an inner node below the root is a leaf instead
    int32_t stride;
    bool expect_batched;    // the batched walk applies (on a machine that has it)
    bool needs_path_walk = false;  // ... only with the path walk (too many inner nodes for leaf tables)
    float root_leaf = 0.0f;  // chance that a whole tree is one leaf
    bool neighbour_terms = false;  // box and edge features: runs of neighbouring cells of equal or opposite weights
};

bool batched_here(const RandomModelCase& c) {
    return c.expect_batched && batched_walk_supported() && (!c.needs_path_walk || avx512_walks_supported());
}
void PrintTo(const RandomModelCase& c, std::ostream* os) { *os << c.name; }

std::vector<LevelBuffer> level_buffers(PedestrianDetector& d, const cv::Mat& frame) {
    ChannelPyramid pyramid = d.build_channel_pyramid(frame, d.approximated_scales, d.scales_per_octave,
                                                     d.window_width, d.window_height, d.shrink);
    std::vector<LevelBuffer> levels;
    for (const MatrixStackPtr& level : pyramid) levels.push_back(make_level_buffer(*level));
    free_channel_pyramid(pyramid);
    return levels;
}

// A box or edge feature of up to c.max_terms cells of an 8 x 16 cell window
// (cell (channel, column i, row j) numbered (channel * 8 + i) * 16 + j):
// runs down or across, squares, their two halves of opposite signs, and
// neighbours in cell number that are no neighbours in the window (a
// column's last row and the next column's first, a channel's last cell and
// the next channel's first), in either order, with weights of 1, -1 or one
// random magnitude.
void add_neighbour_feature(TreeModel& m, const RandomModelCase& c, std::mt19937& rng, int32_t channels) {
    struct Step {
        int32_t di;
        int32_t dj;
        float sign;
    };
    static const std::vector<std::vector<Step>> patterns = {
        {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}},    // a run down
        {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}},    // a run across
        {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}},    // a square
        {{0, 0, 1}, {0, 1, 1}, {0, 2, -1}, {0, 3, -1}},  // an edge across a run down
        {{0, 0, 1}, {1, 0, 1}, {2, 0, -1}, {3, 0, -1}},  // an edge across a run across
        {{0, 0, 1}, {1, 0, -1}, {0, 1, 1}, {1, 1, -1}},  // two columns against each other
    };
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float weight = c.unit_weights ? 1.0f : unit(rng) * 2.0f + 0.25f;
    const int32_t channel = static_cast<int32_t>(rng() % static_cast<uint32_t>(channels));
    const uint32_t kind = rng() % 8;
    std::vector<std::pair<int32_t, float>> terms;
    if (kind < patterns.size()) {
        const int32_t i = static_cast<int32_t>(rng() % 5);
        const int32_t j = static_cast<int32_t>(rng() % 13);
        const auto count = 1 + rng() % static_cast<uint32_t>(c.max_terms);
        for (uint32_t k = 0; k < count; ++k) {
            const Step& s = patterns[kind][k];
            terms.push_back({(channel * 8 + i + s.di) * 16 + j + s.dj, s.sign * weight});
        }
    } else if (kind == 6) {
        const int32_t i = static_cast<int32_t>(rng() % 7);
        terms = {{(channel * 8 + i) * 16 + 15, weight}, {(channel * 8 + i + 1) * 16, weight}};
    } else {
        const int32_t first = (channel * 8 + 7) * 16 + 15;
        const int32_t across = (channel * 8 + 7) * 16 + static_cast<int32_t>(rng() % 16);
        terms = channel + 1 < channels ? std::vector<std::pair<int32_t, float>>{{first, weight}, {first + 1, weight},
                                                                                {across, weight}, {across + 16, weight}}
                                       : std::vector<std::pair<int32_t, float>>{{first, weight}};
    }
    if (rng() % 2 == 0) std::reverse(terms.begin(), terms.end());
    terms.resize(std::min(terms.size(), static_cast<size_t>(c.max_terms)));
    m.term_count.push_back(static_cast<int32_t>(terms.size()));
    for (int32_t k = 0; k < c.max_terms; ++k) {
        const bool used = k < static_cast<int32_t>(terms.size());
        m.term_cell.push_back(used ? terms[static_cast<size_t>(k)].first : 0);
        m.term_weight.push_back(used ? terms[static_cast<size_t>(k)].second : 0.0f);
    }
}

// Thresholds are values the features take on the level, so that splits go
// both ways; leaf values make every score a random walk drifting slightly down, so
// that windows are rejected after anything from one tree to none.
TreeModel random_model(const RandomModelCase& c, const LevelBuffer& level, int32_t cells_per_channel,
                       int32_t channels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    TreeModel m;
    m.nodes_per_tree = (1 << (c.depth + 1)) - 1;
    m.terms_per_feature = c.max_terms;
    const int32_t cell_count = cells_per_channel * channels;
    const int32_t feature_count = 300;
    for (int32_t f = 0; f < feature_count && c.neighbour_terms; ++f) add_neighbour_feature(m, c, rng, channels);
    for (int32_t f = 0; f < feature_count && !c.neighbour_terms; ++f) {
        const int32_t terms = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(c.max_terms));
        m.term_count.push_back(terms);
        for (int32_t k = 0; k < c.max_terms; ++k) {
            m.term_cell.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(cell_count)));
            m.term_weight.push_back(c.unit_weights ? 1.0f : unit(rng) * 4.0f - 2.0f);
        }
    }
    // A feature's value on a random window of the level, by the plain formula.
    const int32_t cw = 8;
    const int32_t ch = 16;
    auto sample_value = [&](int32_t f) {
        const int32_t x = static_cast<int32_t>(rng() % static_cast<uint32_t>(level.cols - cw + 1));
        const int32_t y = static_cast<int32_t>(rng() % static_cast<uint32_t>(level.rows - ch + 1));
        float v = 0.0f;
        for (int32_t k = 0; k < m.term_count[f]; ++k) {
            const int32_t cell = m.term_cell[static_cast<size_t>(f * c.max_terms + k)];
            const int32_t channel = cell / cells_per_channel;
            const int32_t i = cell % cells_per_channel / ch;
            const int32_t j = cell % ch;
            const double value = level.cells[(static_cast<size_t>(channel) * level.cols + x + i) * level.rows + y + j];
            v = static_cast<float>(static_cast<double>(m.term_weight[static_cast<size_t>(f * c.max_terms + k)]) * value +
                                   static_cast<double>(v));
        }
        return v;
    };
    const int32_t tree_count = 200;
    const int32_t inner_slots = (1 << c.depth) - 1;
    for (int32_t t = 0; t < tree_count; ++t) {
        const bool one_leaf = c.root_leaf > 0.0f && unit(rng) < c.root_leaf;
        for (int32_t s = 0; s < m.nodes_per_tree; ++s) {
            const bool inner = !one_leaf && s < inner_slots && (s == 0 || unit(rng) >= c.leaf_cut);
            // A leaf cut off from an inner node still holds a reachable value;
            // the slots under it stay unreachable.
            const int32_t f = static_cast<int32_t>(rng() % static_cast<uint32_t>(feature_count));
            m.node_feature.push_back(inner ? f : 0);
            m.node_threshold.push_back(inner ? sample_value(f) : 0.0f);
            m.node_child.push_back(inner ? 2 * s + 2 : 0);
            m.node_value.push_back(inner ? 0.0f : unit(rng) * 2.0f - 1.02f);
        }
    }
    return m;
}

class BatchedWalk : public ::testing::TestWithParam<RandomModelCase> {};

TEST_P(BatchedWalk, EqualsThePlainWalkOnEveryLevel) {
    const RandomModelCase& c = GetParam();
    const int32_t sizes[][2] = {{97, 131}, {203, 157}, {331, 251}};
    uint32_t seed = 11;
    for (const auto& size : sizes) {
        PedestrianDetector d;
        d.stride = c.stride;
        d.cascade_threshold = kThreshold;
        const cv::Mat frame = zelnor_test::random_frame(size[0], size[1], seed++);
        const std::vector<LevelBuffer> levels = level_buffers(d, frame);
        ASSERT_FALSE(levels.empty());
        zelnor_test::install(d, random_model(c, levels[0], 8 * 16, d.channel_count, seed++));
        d.recompile();

        const CompiledModel& model = *d.compiled_model();
        const BatchedTrees& trees = model.batched;
        EXPECT_EQ(trees.usable, batched_here(c));
        // The same model for the plain walk alone.
        CompiledModel plain_model = model;
        plain_model.batched = BatchedTrees{};
        size_t boxes_seen = 0;
        size_t windows = 0;
        for (const LevelBuffer& level : levels) {
            const std::vector<DetectionBox> plain =
                classify_windows(plain_model, level.cells.data(), level.cols, level.rows, kThreshold);
            const LevelTerms terms = resolve_level_terms(model, level.cols, level.rows);
            // With the single-precision estimates where the machine has them.
            const LevelTerms estimated = resolve_level_terms(model, level);
            // From the doubles alone, with the single-precision copy (alone
            // when no feature needs more), and with both and the estimates.
            std::vector<float> floats(level.cells.size());
            for (size_t k = 0; k < floats.size(); ++k) floats[k] = static_cast<float>(level.cells[k]);
            const double* doubles_with_floats =
                trees.usable && !trees.needs_doubles && trees.leaf_tables ? nullptr : level.cells.data();
            for (const int variant : {0, 1, 2}) {
                const bool with_floats = variant > 0;
                const ColumnCells cells{variant == 1 ? doubles_with_floats : level.cells.data(),
                                        with_floats ? floats.data() : nullptr};
                const LevelTerms& walk_terms = variant == 2 ? estimated : terms;
                const std::vector<DetectionBox> batched = classify_window_columns(
                    model, walk_terms, cells, level.cols, level.rows, 0, window_column_count(model, level.cols), kThreshold);
                ASSERT_EQ(batched.size(), plain.size())
                    << size[0] << "x" << size[1] << " level " << level.cols << " variant " << variant;
                for (size_t k = 0; k < plain.size(); ++k) {
                    EXPECT_EQ(batched[k].left, plain[k].left);
                    EXPECT_EQ(batched[k].top, plain[k].top);
                    EXPECT_EQ(batched[k].width, plain[k].width);
                    EXPECT_EQ(batched[k].height, plain[k].height);
                    EXPECT_EQ(std::memcmp(&batched[k].score, &plain[k].score, sizeof(double)), 0)
                        << batched[k].score << " vs " << plain[k].score;
                }
            }
            boxes_seen += plain.size();
            windows += static_cast<size_t>(window_column_count(model, level.cols)) * (level.rows - 15);
        }
        // The threshold and leaves let some windows through every tree.
        EXPECT_GT(boxes_seen, 0u) << size[0] << "x" << size[1];
        EXPECT_LT(boxes_seen, windows) << size[0] << "x" << size[1];
    }
}

// A level buffer of random cells in [-2, 2] with both copies.
LevelBuffer random_level(int32_t channels, int32_t cols, int32_t rows, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    LevelBuffer level;
    level.cols = cols;
    level.rows = rows;
    level.cells.resize(static_cast<size_t>(channels) * cols * rows);
    for (double& cell : level.cells) cell = value(rng);
    return level;
}

void refresh_floats(LevelBuffer& level) {
    level.cell_floats.reset(new float[level.cells.size()]);
    for (size_t k = 0; k < level.cells.size(); ++k) level.cell_floats[k] = static_cast<float>(level.cells[k]);
}

::testing::AssertionResult same_as_plain(const CompiledModel& model, const LevelBuffer& level) {
    CompiledModel plain_model = model;
    plain_model.batched = BatchedTrees{};
    const std::vector<DetectionBox> plain = classify_windows(plain_model, level.cells.data(), level.cols, level.rows, kThreshold);
    const std::vector<DetectionBox> got =
        classify_window_columns(model, resolve_level_terms(model, level), {level.cells.data(), level.cell_floats.get()},
                                level.cols, level.rows, 0, window_column_count(model, level.cols), kThreshold);
    if (got.size() != plain.size()) return ::testing::AssertionFailure() << got.size() << " boxes, plain " << plain.size();
    for (size_t k = 0; k < plain.size(); ++k) {
        if (got[k].left != plain[k].left || got[k].top != plain[k].top ||
            std::memcmp(&got[k].score, &plain[k].score, sizeof(double)) != 0) {
            return ::testing::AssertionFailure() << "box " << k << " at " << got[k].left << "," << got[k].top << " score "
                                                 << got[k].score << ", plain " << plain[k].left << "," << plain[k].top
                                                 << " score " << plain[k].score;
        }
    }
    return ::testing::AssertionSuccess() << plain.size() << " boxes";
}

// Cells that are not numbers, infinite, beyond single precision, below its
// smallest normal value or negative zeros, in one channel or in the first
// cell that padded terms read: the walk falls back to the plain arithmetic
// wherever the estimates cannot be trusted, and boxes and scores stay the
// plain walk's.
TEST(FilteredWalk, CellsTheEstimatesCannotFollowGiveThePlainResult) {
    const double specials[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e35, -3e38, 1e-39, -1e-310, -0.0};
    // Random terms, and box and edge features whose estimates read pair sums.
    const RandomModelCase cases[] = {{"special", 3, 4, false, 0.1f, 4, true},
                                     {"special boxes", 3, 4, false, 0.1f, 4, true, false, 0.0f, true}};
    for (const RandomModelCase& c : cases) {
        PedestrianDetector d;
        d.cascade_threshold = kThreshold;
        const int32_t cols = 14;
        const int32_t rows = 43;  // 28 windows per column: a batch of 16 and an overlapping one
        LevelBuffer level = random_level(d.channel_count, cols, rows, 5);
        zelnor_test::install(d, random_model(c, level, 8 * 16, d.channel_count, 6));
        d.recompile();
        const CompiledModel& model = *d.compiled_model();
        const size_t plane = static_cast<size_t>(cols) * rows;
        refresh_floats(level);
        EXPECT_TRUE(same_as_plain(model, level)) << c.name << ", ordinary cells";
        std::mt19937 rng(9);
        for (const double special : specials) {
            for (const int32_t channel : {0, 3, 9}) {
                LevelBuffer changed = random_level(d.channel_count, cols, rows, 5);
                // A few cells of the channel, including the level's first.
                for (int k = 0; k < 6; ++k) {
                    const size_t cell = k == 0 ? 0 : rng() % plane;
                    changed.cells[static_cast<size_t>(channel) * plane + cell] = special;
                }
                refresh_floats(changed);
                EXPECT_TRUE(same_as_plain(model, changed)) << c.name << ", " << special << " in channel " << channel;
            }
        }
    }
}

// The estimates of box and edge features read pairs of neighbouring cells
// of equal weight as one cell of a plane of pair sums, and pair nothing
// else: cells next to each other in number only (a column's last row and the
// next column's first, a channel's last cell and the next channel's first)
// and cells of different weights stay apart.
TEST(FilteredWalk, EstimatesPairNeighbouringCellsOfEqualWeight) {
    struct PairCase {
        const char* name;
        std::vector<std::pair<int32_t, float>> terms;  // cell (channel * 8 + column) * 16 + row, weight
        std::vector<std::pair<int32_t, int32_t>> want; // estimate cell, plane
    };
    const std::vector<PairCase> cases = {
        {"one cell", {{5, 1.0f}}, {{5, kCellPlane}}},
        {"run down", {{5, 1.0f}, {6, 1.0f}, {7, 1.0f}, {8, 1.0f}}, {{5, kBelowPairPlane}, {7, kBelowPairPlane}}},
        {"run up", {{8, -1.0f}, {7, -1.0f}, {6, -1.0f}}, {{7, kBelowPairPlane}, {6, kCellPlane}}},
        {"run across", {{5, 2.0f}, {21, 2.0f}, {37, 2.0f}}, {{5, kRightPairPlane}, {37, kCellPlane}}},
        {"run back", {{37, 1.0f}, {21, 1.0f}}, {{21, kRightPairPlane}}},
        {"edge", {{5, 1.0f}, {6, 1.0f}, {7, -1.0f}, {8, -1.0f}}, {{5, kBelowPairPlane}, {7, kBelowPairPlane}}},
        {"weights differ", {{5, 1.0f}, {6, 0.5f}}, {{5, kCellPlane}, {6, kCellPlane}}},
        {"column's end", {{15, 1.0f}, {16, 1.0f}}, {{15, kCellPlane}, {16, kCellPlane}}},
        {"channel's end", {{127, 1.0f}, {128, 1.0f}, {112, 1.0f}, {128 + 0 * 16, 1.0f}},
         {{127, kCellPlane}, {128, kCellPlane}, {112, kCellPlane}, {128, kCellPlane}}},
    };
    for (const PairCase& pc : cases) {
        PedestrianDetector d;
        TreeModel m;
        m.terms_per_feature = 4;
        m.term_count.push_back(static_cast<int32_t>(pc.terms.size()));
        for (size_t k = 0; k < 4; ++k) {
            m.term_cell.push_back(k < pc.terms.size() ? pc.terms[k].first : 0);
            m.term_weight.push_back(k < pc.terms.size() ? pc.terms[k].second : 0.0f);
        }
        m.add_stump(0, 0.5f, -1.0f, 1.0f);
        zelnor_test::install(d, m);
        d.recompile();
        const BatchedTrees& trees = d.compiled_model()->batched;
        if (!trees.leaf_tables) GTEST_SKIP() << "no vector walk on this machine";
        std::vector<std::pair<int32_t, int32_t>> got;
        for (int32_t k = 0; k < trees.even_estimate_terms; ++k) {
            if (trees.estimate_weights[static_cast<size_t>(k)] != 0.0f) {
                got.push_back({trees.estimate_cells[static_cast<size_t>(k)], trees.estimate_planes[static_cast<size_t>(k)]});
            }
        }
        EXPECT_EQ(got, pc.want) << pc.name;
    }
}

// The estimates' planes of a level: the cells rounded to single precision,
// each plus the cell below it, each plus the cell to its right, in the
// level buffer's layout, on levels of a few sizes.
TEST(FilteredWalk, EstimatePlanesHoldTheCellsAndTheirPairSums) {
    PedestrianDetector d;
    TreeModel m;
    m.terms_per_feature = 2;
    m.term_count.push_back(2);
    m.term_cell = {0, 1};
    m.term_weight = {1.0f, 1.0f};
    m.add_stump(0, 0.5f, -1.0f, 1.0f);
    zelnor_test::install(d, m);
    d.recompile();
    const CompiledModel& model = *d.compiled_model();
    if (model.batched.filtered == nullptr) {
        GTEST_SKIP() << "no filtered walk at the " << simd_level_name(simd_level()) << " level";
    }
    for (const auto& size : {std::pair<int32_t, int32_t>{8, 16}, {9, 17}, {13, 41}}) {
        const LevelBuffer level = random_level(model.channel_count, size.first, size.second, 3);
        const LevelEstimates estimates = level_estimates(model, level.cells.data(), level.cols, level.rows);
        ASSERT_NE(estimates.cells(), nullptr);
        const size_t plane = level.cells.size();
        const auto at = [&](int32_t c, int32_t x, int32_t y) {
            return static_cast<float>(level.cells[(static_cast<size_t>(c) * level.cols + x) * level.rows + y]);
        };
        for (int32_t c = 0; c < model.channel_count; ++c) {
            for (int32_t x = 0; x < level.cols; ++x) {
                for (int32_t y = 0; y < level.rows; ++y) {
                    const size_t k = (static_cast<size_t>(c) * level.cols + x) * level.rows + y;
                    ASSERT_EQ(estimates.cells()[k], at(c, x, y));
                    if (y + 1 < level.rows) {
                        ASSERT_EQ(estimates.cells()[plane + k], at(c, x, y) + at(c, x, y + 1));
                    }
                    if (x + 1 < level.cols) {
                        ASSERT_EQ(estimates.cells()[2 * plane + k], at(c, x, y) + at(c, x + 1, y));
                    }
                }
            }
        }
    }
}

// The planes kernel of this machine's level against the plain one, bit for
// bit, with the channel's largest magnitude: on channels of a few shapes
// (one column, columns shorter than a vector, a level whose last column
// starts mid-vector), ordinary and with a value the estimates cannot follow
// in the first cell, inside the level, in its last column or its last cell.
TEST(FilteredWalk, PlaneKernelsEqualThePlainOne) {
    const auto kernel = [](const double* cells, size_t count, size_t rows, float* out, float* below, float* right) {
        if (simd_level() >= SimdLevel::avx512) return fill_estimate_planes_avx512(cells, count, rows, out, below, right);
        if (simd_level() >= SimdLevel::avx2) return fill_estimate_planes_avx2(cells, count, rows, out, below, right);
        return fill_estimate_planes_plain(cells, count, rows, out, below, right);
    };
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    const double specials[] = {0.0, std::nan(""), HUGE_VAL, -0x1p101, 0x1p100, -3e38};
    const struct {
        size_t rows;
        size_t cols;
    } shapes[] = {{40, 1}, {3, 7}, {16, 9}, {43, 14}, {5, 40}};
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> value(-20.0, 20.0);
    for (const auto& shape : shapes) {
        const size_t count = shape.rows * shape.cols;
        for (const double special : specials) {
            for (const size_t at : {size_t{0}, count / 3, count - shape.rows, count - 1}) {
                std::vector<double> cells(count);
                for (double& c : cells) c = value(rng);
                if (special != 0.0) cells[at] = special;
                std::vector<float> want(3 * count, -1.0f);
                std::vector<float> got(3 * count, -2.0f);
                const double want_largest = fill_estimate_planes_plain(cells.data(), count, shape.rows, want.data(),
                                                                       want.data() + count, want.data() + 2 * count);
                const double got_largest = kernel(cells.data(), count, shape.rows, got.data(), got.data() + count,
                                                  got.data() + 2 * count);
                const std::string where = std::to_string(shape.rows) + "x" + std::to_string(shape.cols) + ", " +
                                          std::to_string(special) + " at " + std::to_string(at);
                EXPECT_TRUE(same(got_largest, want_largest)) << where << ": " << got_largest << " for " << want_largest;
                for (size_t k = 0; k < 3 * count; ++k) {
                    ASSERT_TRUE(same(got[k], want[k])) << where << ", plane " << k / count << " element " << k % count;
                }
            }
        }
    }
}

// A level buffer's own planes with the terms resolved into one LevelEstimates
// level after level, as a workspace holds them from frame to frame: the
// bounds kept from an earlier level always contain the bounds the level
// needs (made afresh), so that no estimate decides a node it cannot; they
// are made again when the level's cells grow; the offsets are the level's.
TEST(FilteredWalk, BoundsKeptFromAnEarlierLevelContainTheLevelsOwn) {
    PedestrianDetector d;
    TreeModel m;
    m.terms_per_feature = 2;
    m.term_count = {2, 1};
    m.term_cell = {0, 1, 200, 0};
    m.term_weight = {0.5f, -1.5f, 2.0f, 0.0f};
    m.add_stump(0, 0.25f, -1.0f, 1.0f);
    m.add_stump(1, -0.75f, -0.5f, 2.0f);
    zelnor_test::install(d, m);
    d.recompile();
    const CompiledModel& model = *d.compiled_model();
    if (model.batched.filtered == nullptr) {
        GTEST_SKIP() << "no filtered walk at the " << simd_level_name(simd_level()) << " level";
    }
    const struct {
        double scale;
        bool remade;  // the cells grew past the bounds kept
    } steps[] = {{1.0, true}, {0.6, false}, {0.3, false}, {1.7, true}, {0.05, true}, {0.05, false}, {0.0, true}};
    LevelEstimates kept;
    for (const auto& step : steps) {
        LevelBuffer level = random_level(model.channel_count, 12, 20, 5);
        for (double& cell : level.cells) cell *= step.scale;
        prepare_estimate_planes(level, model.channel_count);
        for (int32_t c = 0; c < model.channel_count; ++c) fill_channel_estimates(level, c);
        const std::vector<float> low_before = kept.bounds.low;
        level_estimates(model, level, kept);
        const LevelEstimates fresh = level_estimates(model, level.cells.data(), level.cols, level.rows);
        ASSERT_EQ(kept.cells(), level.estimate_planes.data()) << step.scale;
        EXPECT_EQ(kept.offsets, fresh.offsets) << step.scale;
        ASSERT_EQ(kept.bounds.low.size(), fresh.bounds.low.size());
        for (size_t node = 0; node < fresh.bounds.low.size(); ++node) {
            ASSERT_LE(kept.bounds.low[node], fresh.bounds.low[node]) << "scale " << step.scale << ", node " << node;
            ASSERT_GE(kept.bounds.high[node], fresh.bounds.high[node]) << "scale " << step.scale << ", node " << node;
        }
        EXPECT_EQ(kept.bounds.low != low_before, step.remade) << step.scale;
        if (step.remade) {
            EXPECT_EQ(kept.bounds.low, fresh.bounds.low) << step.scale;
        }
        level.cell_floats.reset();
        EXPECT_TRUE(same_as_plain(model, level)) << step.scale;
    }
}

// Trees of one leaf only, and such trees among deeper ones: no feature is
// read for them, by any walk.
TEST(FilteredWalk, OneLeafTreesAddTheirValues) {
    for (const float root_leaf : {1.0f, 0.5f}) {
        PedestrianDetector d;
        d.cascade_threshold = kThreshold;
        LevelBuffer level = random_level(d.channel_count, 13, 41, 7);
        refresh_floats(level);
        const RandomModelCase c{"leaves", 3, 3, false, 0.0f, 4, true, false, root_leaf};
        zelnor_test::install(d, random_model(c, level, 8 * 16, d.channel_count, 8));
        d.recompile();
        EXPECT_TRUE(same_as_plain(*d.compiled_model(), level)) << root_leaf;
    }
}

// detect() with the vector walks, on frames of odd sizes, on one and on
// several threads, equals the plain walk's levels mapped and suppressed
// together, for models of deep trees over weighted multi-term features.
TEST(VectorWalks, DetectEqualsThePlainWalkOnOneAndSeveralThreads) {
    const RandomModelCase cases[] = {{"depth3", 3, 4, false, 0.1f, 4, true}, {"depth4", 4, 3, false, 0.0f, 4, true}};
    const int32_t sizes[][2] = {{333, 251}, {161, 239}};
    uint32_t seed = 21;
    for (const RandomModelCase& c : cases) {
        for (const auto& size : sizes) {
            PedestrianDetector d;
            d.cascade_threshold = kThreshold;
            const cv::Mat frame = zelnor_test::random_frame(size[0], size[1], seed++);
            ChannelPyramid pyramid = d.build_channel_pyramid(frame, d.approximated_scales, d.scales_per_octave,
                                                             d.window_width, d.window_height, d.shrink);
            const LevelBuffer first = make_level_buffer(*pyramid[0]);
            zelnor_test::install(d, random_model(c, first, 8 * 16, d.channel_count, seed++));
            d.recompile();
            CompiledModel plain_model = *d.compiled_model();
            plain_model.batched = BatchedTrees{};
            std::vector<DetectionBox> all;
            for (const MatrixStackPtr& stack : pyramid) {
                const LevelBuffer level = make_level_buffer(*stack);
                for (const DetectionBox& b : classify_windows(plain_model, level.cells.data(), level.cols, level.rows, kThreshold)) {
                    all.push_back(map_to_frame(plain_model, b, level.rows, frame.rows));
                }
            }
            free_channel_pyramid(pyramid);
            const std::vector<DetectionBox> want = d.suppress_overlaps(all, 0.5f);
            EXPECT_GT(want.size(), 0u) << c.name;
            for (const int32_t threads : {1, 4}) {
                d.thread_count = threads;
                const std::vector<DetectionBox> got = d.detect(frame);
                ASSERT_EQ(got.size(), want.size()) << c.name << " " << size[0] << "x" << size[1] << ", " << threads;
                for (size_t k = 0; k < want.size(); ++k) {
                    EXPECT_EQ(got[k].left, want[k].left);
                    EXPECT_EQ(got[k].top, want[k].top);
                    EXPECT_EQ(got[k].width, want[k].width);
                    EXPECT_EQ(got[k].height, want[k].height);
                    EXPECT_EQ(std::memcmp(&got[k].score, &want[k].score, sizeof(double)), 0) << c.name << " box " << k;
                }
            }
        }
    }
}

// The single-precision copy is every cell rounded, in the same layout, for
// levels with and without whole 8 x 8 tiles.
TEST(LevelBufferCells, FloatCopyHoldsEveryCellRounded) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (const auto& size : {std::pair<int32_t, int32_t>{1, 1}, {8, 8}, {9, 17}, {24, 13}, {40, 33}}) {
        MatrixStack* level = alloc_matrix_stack(3, size.first, size.second);
        for (int32_t c = 0; c < 3; ++c) {
            for (int32_t y = 0; y < size.first; ++y) {
                for (int32_t x = 0; x < size.second; ++x) level->matrices[c]->data[y][x] = value(rng);
            }
        }
        const LevelBuffer both = make_level_buffer(*level, LevelCells::both);
        const LevelBuffer floats = make_level_buffer(*level, LevelCells::floats);
        const LevelBuffer doubles = make_level_buffer(*level, LevelCells::doubles);
        EXPECT_EQ(both.cells, doubles.cells);
        EXPECT_TRUE(floats.cells.empty());
        EXPECT_EQ(doubles.cell_floats, nullptr);
        for (size_t k = 0; k < both.cells.size(); ++k) {
            ASSERT_EQ(std::memcmp(&both.cell_floats[k], &floats.cell_floats[k], sizeof(float)), 0);
            const float rounded = static_cast<float>(both.cells[k]);
            ASSERT_EQ(std::memcmp(&floats.cell_floats[k], &rounded, sizeof(float)), 0)
                << size.first << "x" << size.second << " element " << k;
        }
        free_matrix_stack(level);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RandomModels, BatchedWalk,
    ::testing::Values(
        RandomModelCase{"DepthTwoSingleCells", 2, 1, true, 0.0f, 4, true},
        RandomModelCase{"DepthTwoWeightedTermsUnevenTrees", 2, 3, false, 0.3f, 4, true},
        RandomModelCase{"DepthThreeWeightedTerms", 3, 4, false, 0.2f, 4, true},
        RandomModelCase{"DepthThreeSingleCellsAndCutLeaves", 3, 1, true, 0.4f, 4, true},
        RandomModelCase{"DepthThreeFourTermsSomeTreesOneLeaf", 3, 4, false, 0.1f, 4, true, false, 0.1f},
        RandomModelCase{"DepthThreeBoxAndEdgeFeatures", 3, 4, true, 0.0f, 4, true, false, 0.0f, true},
        RandomModelCase{"DepthTwoWeightedBoxAndEdgeFeaturesUnevenTrees", 2, 3, false, 0.3f, 4, true, false, 0.0f, true},
        RandomModelCase{"DepthFourTooManyInnerNodesForLeafTables", 4, 2, false, 0.0f, 4, true, true},
        RandomModelCase{"DepthFiveWeightedTerms", 5, 3, false, 0.1f, 4, true, true},
        RandomModelCase{"StrideOfTwoCellsScansPlainly", 2, 1, true, 0.0f, 8, false}),
    [](const ::testing::TestParamInfo<RandomModelCase>& info) { return std::string(info.param.name); });

}  // namespace
