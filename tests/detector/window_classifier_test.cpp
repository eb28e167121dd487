// Sliding-window classifier: number and order of positions, cell
// addressing, the tree walk and its ties, single-precision feature values,
// double-precision scores and the cascade's early rejection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>
#include <ostream>

#include "detector/pedestrian_detector.h"
#include "detector/window_classifier.h"
#include "tests/channels/stack_checks.h"
#include "tests/detector/tree_model.h"

using namespace zelnor;

using zelnor_test::same_bits;
using zelnor_test::TreeModel;

namespace {

// All channels of one level, element (c, x, y) at (c*cols + x)*rows + y.
struct LevelBuffer {
    // Cells per axis, not pixels: the window is 8 cells wide and 16 high, and the tests use 10
    // channels because the highest cell a feature names here, 1279, lies in channel 9.
    int32_t channels, cols, rows;
    std::vector<double> v;
    LevelBuffer(int32_t channels_arg, int32_t cols_arg, int32_t rows_arg, double fill = 0.0)
        : channels(channels_arg), cols(cols_arg), rows(rows_arg),
          v(static_cast<size_t>(channels_arg) * cols_arg * rows_arg, fill) {}
    // Rows vary fastest, then columns, then channels. In a level of 10 columns and 19 rows, at(2,
    // 3, 14) is element (2 * 10 + 3) * 19 + 14 = 451. Widening c first makes the whole index
    // computation size_t. Nothing checks the range, so a column past the last one lands in the
    // next channel.
    double& at(int32_t c, int32_t x, int32_t y) { return v[(size_t(c) * cols + x) * rows + y]; }
};

// The channel count is not passed on, so the level must hold each channel that the installed
// model's cells refer to.
std::vector<DetectionBox> classify(const PedestrianDetector& d, const LevelBuffer& level) {
    return classify_windows(d, level.v.data(), level.cols, level.rows);
}

// Sizes are in cells, stride in pixels, and nx and ny are the expected window counts per axis.
// With 4-pixel cells and a 32x64 window, a level that fits the window gives nx = (4 * cols - 32) /
// stride + 1 in integer division, and ny likewise with 64.
struct PositionCase {
    const char* name;
    int32_t cols, rows, stride;
    int32_t nx, ny;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type; a failing case then prints its name rather than its raw bytes.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.name; }


class WindowPositions : public ::testing::TestWithParam<PositionCase> {};

// With no trees every window scores 0 and the default threshold -1 accepts
// it, so the output lists every position, column by column.
TEST_P(WindowPositions, ZeroTreesListEveryPositionColumnMajor) {
    const PositionCase& c = GetParam();
    PedestrianDetector d;
    d.stride = c.stride;
    const LevelBuffer level(10, c.cols, c.rows, 0.25);
    const std::vector<DetectionBox> boxes = classify(d, level);
    // Has to be an ASSERT: the loops below index boxes up to nx * ny - 1 and would run past the
    // end of a shorter list.
    ASSERT_EQ(static_cast<int32_t>(boxes.size()), c.nx * c.ny);
    size_t k = 0;
    // k steps with the inner loop, which fixes the order: at 153x105, window (1, 0) is expected at
    // index 105, right after the whole first column.
    for (int32_t x = 0; x < c.nx; ++x)
        for (int32_t y = 0; y < c.ny; ++y, ++k) {
            EXPECT_EQ(boxes[k].left, c.stride * x);
            EXPECT_EQ(boxes[k].top, c.stride * y);
            EXPECT_EQ(boxes[k].width, 32);
            EXPECT_EQ(boxes[k].height, 64);
            EXPECT_TRUE(same_bits(boxes[k].score, 0.0));
        }
}

// Stride 8 on 160x120 gives 608 / 8 + 1 = 77 by 416 / 8 + 1 = 53. Stride 3 on 20x24 gives 48 / 3 +
// 1 = 17 by 32 / 3 + 1 = 11, the remainder being dropped. The two cases that are too small set
// both counts to 0, although one axis would fit, because the test only uses their product there.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPositions,
    ::testing::Values(PositionCase{"level_160x120_gives_153x105", 160, 120, 4, 153, 105},
                      PositionCase{"level_as_large_as_the_window_one_position", 8, 16, 4, 1, 1},
                      PositionCase{"one_cell_wider_two_columns", 9, 16, 4, 2, 1},
                      PositionCase{"one_cell_too_narrow_none", 7, 16, 4, 0, 0},
                      PositionCase{"one_cell_too_low_none", 8, 15, 4, 0, 0},
                      PositionCase{"stride8_rounds_up", 160, 120, 8, 77, 53},
                      PositionCase{"stride3", 20, 24, 3, 17, 11}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

// Acceptance is a strict comparison: 0 > 0 fails, while 0 > -1e-30 holds, as -1e-30 is still
// nonzero in single precision. The 9x17 level has 2 x 2 windows, hence the 4.
TEST(WindowClassifier, ZeroTreesAcceptExactlyWhenTheThresholdIsBelowZero) {
    PedestrianDetector d;
    const LevelBuffer level(10, 9, 17);
    d.cascade_threshold = 0.0f;
    EXPECT_TRUE(classify(d, level).empty());
    d.cascade_threshold = -1e-30f;
    EXPECT_EQ(classify(d, level).size(), 4u);
}

// cell is channel * 128 + column * 16 + row, since a window holds 8 x 16 = 128 cells per channel.
// Cell 300 is 2 * 128 + 2 * 16 + 12.
struct CellCase {
    const char* name;
    int32_t cell;
    int32_t channel, column, row;  // inside the window
};
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }


class CellAddressing : public ::testing::TestWithParam<CellCase> {};

// A marker read only by window (1, 2) through the named cell: the window's
// base and the cell offsets both use the level's own size.
TEST_P(CellAddressing, TermCellNamesChannelThenColumnThenRow) {
    const CellCase& c = GetParam();
    // Offers 3 x 4 windows. Sizes larger than the window matter here: on an 8x16 level, window
    // strides and level strides would coincide and a mix-up between them would go unnoticed.
    LevelBuffer level(10, 10, 19);
    level.at(c.channel, 1 + c.column, 2 + c.row) = 1.0;
    TreeModel m;
    // The other windows read a 0 through the same cell, take the -2 leaf and fall below the
    // default threshold of -1, so the single box identifies the window that saw the marker.
    m.add_stump(m.add_cell_feature(c.cell), 0.5f, -2.0f, 1.0f);
    PedestrianDetector d;
    zelnor_test::install(d, m);
    const std::vector<DetectionBox> boxes = classify(d, level);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].left, 4);
    EXPECT_EQ(boxes[0].top, 8);
    EXPECT_TRUE(same_bits(boxes[0].score, 1.0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CellAddressing,
    ::testing::Values(CellCase{"cell0_first_cell", 0, 0, 0, 0},
                      CellCase{"cell15_last_row_of_column0", 15, 0, 0, 15},
                      CellCase{"cell16_next_column", 16, 0, 1, 0},
                      CellCase{"cell127_last_cell_of_channel0", 127, 0, 7, 15},
                      CellCase{"cell128_next_channel", 128, 1, 0, 0},
                      CellCase{"cell300_channel2_column2_row12", 300, 2, 2, 12},
                      CellCase{"cell1279_last_cell", 1279, 9, 7, 15}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.name; });

// With stride 3 and shrink 4 the first cell is at (3x)/4, (3y)/4, truncated.
TEST(WindowClassifier, FirstCellOfAWindowTruncatesStrideTimesIndexOverShrink) {
    LevelBuffer level(10, 20, 24);
    // Channel 0 holds each cell's column and channel 1 its row, so a window's first cell reveals
    // where the window was placed.
    for (int32_t x = 0; x < 20; ++x)
        for (int32_t y = 0; y < 24; ++y) {
            level.at(0, x, y) = x;
            level.at(1, x, y) = y;
        }
    TreeModel m;
    const int32_t column = m.add_cell_feature(0);
    // Cell 128 is the first cell of channel 1, so this feature reads the window's starting row.
    const int32_t row = m.add_cell_feature(128);
    // The four stumps act as a logical AND. A window starting at cell (1, 3) scores 1 + 0 + 0 + 0;
    // failing one condition brings the running score to -2 or -4, which rejects it on the spot.
    m.add_stump(column, 0.5f, -2.0f, 1.0f);  // x0 >= 1
    m.add_stump(column, 1.5f, 0.0f, -5.0f);  // x0 < 2
    m.add_stump(row, 2.5f, -5.0f, 0.0f);     // y0 >= 3
    m.add_stump(row, 3.5f, 0.0f, -5.0f);     // y0 < 4
    PedestrianDetector d;
    d.stride = 3;
    zelnor_test::install(d, m);
    const std::vector<DetectionBox> boxes = classify(d, level);
    // Column indices 0 to 3 start at cells 0, 0, 1, 2, so index 2 alone starts at 1. Row indices 3
    // to 6 start at cells 2, 3, 3, 4, so 4 and 5 both start at 3. Rounding to nearest would also
    // have let column index 1 through, as 0.75 becomes 1.
    ASSERT_EQ(boxes.size(), 2u);  // x = 2; y = 4 and 5
    EXPECT_EQ(boxes[0].left, 6);
    EXPECT_EQ(boxes[0].top, 12);
    EXPECT_EQ(boxes[1].left, 6);
    EXPECT_EQ(boxes[1].top, 15);
}

struct SplitCase {
    const char* name;
    double cell;
    float threshold;
    bool accepted;  // the not-below child accepts, the below child rejects
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }


class NodeSplit : public ::testing::TestWithParam<SplitCase> {};

// The level holds exactly one window, so the number of boxes tells which leaf was reached.
TEST_P(NodeSplit, ThresholdAboveTheValueTakesTheFirstChild) {
    const SplitCase& c = GetParam();
    LevelBuffer level(10, 8, 16);
    level.at(0, 0, 0) = c.cell;
    TreeModel m;
    m.add_stump(m.add_cell_feature(0), c.threshold, -2.0f, 1.0f);
    PedestrianDetector d;
    zelnor_test::install(d, m);
    EXPECT_EQ(classify(d, level).size(), c.accepted ? 1u : 0u);
}

// Singles just below 0.5 are 2^-25, about 3e-8, apart. 0.49999997 therefore rounds to the single
// below 0.5, while 0.49999999 lies nearer to 0.5 and becomes equal to it. Not-a-number goes to the
// second child because threshold > value is false for it; writing the test as value >= threshold
// would send it the other way.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeSplit,
    ::testing::Values(SplitCase{"equal_goes_to_child_c", 0.5, 0.5f, true},
                      SplitCase{"just_below_goes_to_child_c_minus_1", 0.49999997, 0.5f, false},
                      SplitCase{"above", 0.6, 0.5f, true},
                      SplitCase{"value_rounded_up_to_the_threshold_goes_to_child_c", 0.49999999, 0.5f,
                                true},
                      SplitCase{"not_a_number_goes_to_child_c",
                                std::numeric_limits<double>::quiet_NaN(), 0.5f, true}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// cells and weights need the same length, at most 16 to stay within one window column. term_count
// is separate from that length so that a feature can use fewer terms than it has slots for.
struct FeatureCase {
    const char* name;
    std::vector<double> cells;  // channel 0, window rows 0, 1, 2 ...
    std::vector<float> weights;
    int32_t term_count;
    float threshold;
    bool not_below;
};
void PrintTo(const FeatureCase& c, std::ostream* os) { *os << c.name; }


class FeatureValue : public ::testing::TestWithParam<FeatureCase> {};

// Each term is multiplied and added in double and the running value is
// rounded to single precision after every term.
TEST_P(FeatureValue, RoundsToSinglePrecisionAfterEveryTerm) {
    const FeatureCase& c = GetParam();
    LevelBuffer level(10, 8, 16);
    for (size_t k = 0; k < c.cells.size(); ++k) level.at(0, 0, static_cast<int32_t>(k)) = c.cells[k];
    // The term arrays are filled by hand because add_cell_feature makes features of a single term.
    TreeModel m;
    m.terms_per_feature = static_cast<int32_t>(c.cells.size());
    m.term_count.push_back(c.term_count);
    for (size_t k = 0; k < c.cells.size(); ++k) {
        m.term_cell.push_back(static_cast<int32_t>(k));
        m.term_weight.push_back(c.weights[k]);
    }
    m.add_stump(0, c.threshold, -2.0f, 1.0f);
    PedestrianDetector d;
    zelnor_test::install(d, m);
    EXPECT_EQ(classify(d, level).size(), c.not_below ? 1u : 0u);
}

// No single lies between 1 and this value, so as a threshold it tells a feature of exactly 1 from
// one that was rounded up.
const float kOnePlusUlp = std::nextafter(1.0f, 2.0f);  // 1 + 2^-23

// In the later cases, 0.25 * 2 - 0.5 * 0.5 = 0.25 meets its threshold exactly. With one term in
// use the value 0.25 stays below 0.3, where the second cell would have made it 100.25. A negative
// term count gives 0, below 1e-30, where the cell's 5 would have been accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeatureValue,
    ::testing::Values(
        // 1 + 2^-24 rounds to 1 (tie to even) after each of the two small terms;
        // a sum kept in double would reach 1 + 2^-23.
        FeatureCase{"running_value_rounded_each_term",
                    {1.0, std::ldexp(1.0, -24), std::ldexp(1.0, -24)},
                    {1.0f, 1.0f, 1.0f}, 3, kOnePlusUlp, false},
        // The product stays in double: 2^-24 + 2^-50 pushes 1 + it above the tie;
        // a product rounded to single first would lose the 2^-50.
        FeatureCase{"product_kept_in_double",
                    {1.0, std::ldexp(1.0, -24) + std::ldexp(1.0, -50)},
                    {1.0f, 1.0f}, 2, kOnePlusUlp, true},
        FeatureCase{"weights_scale_cells", {0.25, 0.5}, {2.0f, -0.5f}, 2, 0.25f, true},
        FeatureCase{"only_term_count_terms_are_used", {0.25, 100.0}, {1.0f, 1.0f}, 1, 0.3f, false},
        FeatureCase{"zero_terms_value_zero", {5.0}, {1.0f}, 0, 0.0f, true},
        FeatureCase{"negative_term_count_value_zero", {5.0}, {1.0f}, -1, 1e-30f, false}),
    [](const ::testing::TestParamInfo<FeatureCase>& info) { return info.param.name; });

TEST(WindowClassifier, ScoreEqualToTheCascadeThresholdRejects) {
    const LevelBuffer level(10, 8, 16);
    TreeModel m;
    m.add_leaf(-1.0f);
    PedestrianDetector d;
    zelnor_test::install(d, m);
    EXPECT_TRUE(classify(d, level).empty());
    // Rounds to the first single below -1, the smallest step that lets a score of -1 pass.
    d.cascade_threshold = -1.0000001f;
    ASSERT_EQ(classify(d, level).size(), 1u);
}

TEST(WindowClassifier, RejectionAfterAnyTreeIsFinal) {
    const LevelBuffer level(10, 8, 16);
    TreeModel m;
    m.add_leaf(-1.0f);
    m.add_leaf(5.0f);
    PedestrianDetector d;
    zelnor_test::install(d, m);
    EXPECT_TRUE(classify(d, level).empty());
    // Slot 0 is the first tree's root leaf. The running score is now -0.99 after that tree, above
    // -1, so the second tree gets to add its 5; before, the final sum of 4 would have passed but
    // was never reached.
    d.node_value[0] = -0.99f;
    const std::vector<DetectionBox> boxes = classify(d, level);
    ASSERT_EQ(boxes.size(), 1u);
    // -0.99 has no exact single, so the expectation widens the same rounded value instead of using
    // the double literal.
    EXPECT_TRUE(same_bits(boxes[0].score, static_cast<double>(-0.99f) + 5.0));
}

// The score is a double sum of widened leaf values compared with the widened
// threshold: 3 + 1e-8 - 2 stays above 1, a single-precision sum would not.
TEST(WindowClassifier, ScoreAccumulatesInDoublePrecision) {
    const LevelBuffer level(10, 8, 16);
    TreeModel m;
    // The order of the leaves matters: the running scores 3, 3.00000001 and 1.00000001 all stay
    // above the threshold of 1. Starting with either of the other two leaves would reject the
    // window after the first tree.
    m.add_leaf(3.0f);
    m.add_leaf(1e-8f);
    m.add_leaf(-2.0f);
    PedestrianDetector d;
    // Setting this before install is fine, as install leaves cascade_threshold and stride
    // untouched.
    d.cascade_threshold = 1.0f;
    zelnor_test::install(d, m);
    const std::vector<DetectionBox> boxes = classify(d, level);
    ASSERT_EQ(boxes.size(), 1u);
    // The grouping repeats the order in which the trees add up, since another order could round
    // differently and break the bitwise comparison.
    EXPECT_TRUE(same_bits(boxes[0].score, (3.0 + static_cast<double>(1e-8f)) + -2.0));
}

TEST(WindowClassifier, OneLeafRootAddsItsValueWithoutReadingAFeature) {
    const LevelBuffer level(10, 8, 16);
    TreeModel m;
    m.add_leaf(0.375f);  // its node_feature is far out of range and must not be read
    PedestrianDetector d;
    zelnor_test::install(d, m);
    const std::vector<DetectionBox> boxes = classify(d, level);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(same_bits(boxes[0].score, 0.375));
}

// Two depth-2 trees over 7 slots; the second tree's child positions are
// relative to its own first slot.
TEST(WindowClassifier, DepthTwoTreesWalkToTheirLeaves) {
    LevelBuffer level(10, 9, 17);  // 2 x 2 positions
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 17; ++y) {
            level.at(0, x, y) = x;
            level.at(1, x, y) = y;
        }
    TreeModel m;
    // install derives the tree count from this: 14 slots / 7 = 2 trees. add_stump and add_leaf
    // append 3 slots each and so cannot be used with this layout.
    m.nodes_per_tree = 7;
    // The two features get indices 0 (starting column) and 1 (starting row), which the
    // node_feature lists below use directly.
    m.add_cell_feature(0);
    m.add_cell_feature(128);
    for (float scale : {1.0f, 10.0f}) {
        m.node_feature.insert(m.node_feature.end(), {0, 1, 1, 0, 0, 0, 0});
        m.node_threshold.insert(m.node_threshold.end(), {0.5f, 0.5f, 0.5f, 0, 0, 0, 0});
        // A child entry c leads to slot c - 1 when below the threshold and to slot c otherwise; 0
        // marks a leaf. Window (1, 0) goes from the root to slot 2, then to slot 5, worth 3 and
        // 30, which makes 33. If the second tree's positions counted from the start of the array,
        // it would walk into the first tree's slots and the total would be 6.
        m.node_child.insert(m.node_child.end(), {2, 4, 6, 0, 0, 0, 0});
        m.node_value.insert(m.node_value.end(),
                            {0, 0, 0, 1 * scale, 2 * scale, 3 * scale, 4 * scale});
    }
    PedestrianDetector d;
    zelnor_test::install(d, m);
    const std::vector<DetectionBox> boxes = classify(d, level);
    ASSERT_EQ(boxes.size(), 4u);
    const double scores[4] = {11.0, 22.0, 33.0, 44.0};  // (0,0), (0,1), (1,0), (1,1)
    for (int k = 0; k < 4; ++k) {
        // Boxes come column by column with two rows each, so k / 2 is the column and k % 2 the
        // row.
        EXPECT_EQ(boxes[k].left, 4 * (k / 2));
        EXPECT_EQ(boxes[k].top, 4 * (k % 2));
        EXPECT_TRUE(same_bits(boxes[k].score, scores[k])) << "window " << k;
    }
}

// install fills node_value and node_value_loaded with the same 0.5, so a score of 0.25 can come
// only from the entry changed afterwards.
TEST(WindowClassifier, UsesTheNodeValuesAsTheyStand) {
    const LevelBuffer level(10, 8, 16);
    TreeModel m;
    m.add_leaf(0.5f);
    PedestrianDetector d;
    zelnor_test::install(d, m);
    d.node_value[0] = 0.25f;  // the working copy, not node_value_loaded
    const std::vector<DetectionBox> boxes = classify(d, level);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(same_bits(boxes[0].score, 0.25));
}

}  // namespace
