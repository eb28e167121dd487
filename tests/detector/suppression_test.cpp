// Greedy suppression: overlap relative to the smaller box, the strict test
// against the threshold in single precision, suppressed boxes never
// suppressing, and output by falling score.
#include <gtest/gtest.h>

#include <vector>
#include <ostream>

#include "detector/pedestrian_detector.h"

using namespace zelnor;

namespace {

DetectionBox box(int32_t left, int32_t top, int32_t width, int32_t height, double score) {
    DetectionBox b;
    b.left = left;
    b.top = top;
    b.width = width;
    b.height = height;
    b.score = score;
    return b;
}

bool same_box(const DetectionBox& a, const DetectionBox& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
           a.score == b.score;
}

struct SuppressionCase {
    const char* name;
    std::vector<DetectionBox> input;
    float threshold;
    std::vector<int> survivors;  // indices into input, in output order
};
void PrintTo(const SuppressionCase& c, std::ostream* os) { *os << c.name; }


class Suppression : public ::testing::TestWithParam<SuppressionCase> {};

TEST_P(Suppression, KeepsTheDocumentedBoxesInFallingScoreOrder) {
    const SuppressionCase& c = GetParam();
    const PedestrianDetector d;
    const std::vector<DetectionBox> out = d.suppress_overlaps(c.input, c.threshold);
    ASSERT_EQ(out.size(), c.survivors.size());
    for (size_t k = 0; k < out.size(); ++k)
        EXPECT_TRUE(same_box(out[k], c.input[c.survivors[k]]))
            << "output " << k << " is " << out[k].left << "," << out[k].top << " score "
            << out[k].score << ", expected input " << c.survivors[k];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Suppression,
    ::testing::Values(
        SuppressionCase{"empty_input", {}, 0.5f, {}},
        SuppressionCase{"left0_left10_ratio_exactly_half_both_survive",
                        {box(0, 0, 20, 50, 2), box(10, 0, 20, 50, 1)}, 0.5f, {0, 1}},
        SuppressionCase{"left0_left9_ratio_055_lower_dropped",
                        {box(0, 0, 20, 50, 1), box(9, 0, 20, 50, 2)}, 0.5f, {1}},
        SuppressionCase{"ratio_055_kept_under_threshold_06",
                        {box(0, 0, 20, 50, 1), box(9, 0, 20, 50, 2)}, 0.6f, {1, 0}},
        SuppressionCase{"small_box_inside_big_ratio_1_big_dropped",
                        {box(0, 0, 41, 100, 1), box(10, 20, 20, 50, 2)}, 0.5f, {1}},
        SuppressionCase{"small_box_inside_big_ratio_1_small_dropped",
                        {box(0, 0, 41, 100, 2), box(10, 20, 20, 50, 1)}, 0.5f, {0}},
        SuppressionCase{"identical_boxes_lower_dropped",
                        {box(5, 5, 20, 50, 0.25), box(5, 5, 20, 50, 0.75)}, 0.5f, {1}},
        SuppressionCase{"chain_suppressed_box_does_not_suppress",
                        {box(18, 0, 20, 50, 1), box(0, 0, 20, 50, 3), box(9, 0, 20, 50, 2)}, 0.5f,
                        {1, 0}},
        SuppressionCase{"touching_edges_do_not_overlap",
                        {box(0, 0, 20, 50, 1), box(20, 0, 20, 50, 2), box(0, 50, 20, 50, 3)}, 0.5f,
                        {2, 1, 0}},
        SuppressionCase{"zero_width_box_is_never_suppressed",
                        {box(0, 0, 20, 50, 2), box(5, 5, 0, 30, 1)}, 0.5f, {0, 1}},
        SuppressionCase{"zero_width_box_never_suppresses",
                        {box(0, 0, 20, 50, 1), box(5, 5, 0, 30, 2)}, 0.5f, {1, 0}},
        SuppressionCase{"zero_height_boxes_identical_both_survive",
                        {box(3, 3, 10, 0, 1), box(3, 3, 10, 0, 2)}, 0.5f, {1, 0}},
        SuppressionCase{"falling_score_whatever_the_input_order",
                        {box(0, 0, 20, 50, -0.5), box(100, 0, 20, 50, 0.25), box(200, 0, 20, 50, 7),
                         box(300, 0, 20, 50, 1e-300)},
                        0.5f, {2, 1, 3, 0}},
        // Exact ratio (2^25 + 1) / (2^26 + 1) is above 0.5, but the inner
        // bottom and the area convert to 2^26 in single precision, so the
        // single-precision ratio is exactly 0.5 and both survive.
        SuppressionCase{"single_precision_ratio_rounds_to_half_both_survive",
                        {box(0, 0, 1, 67108865, 2), box(0, 33554432, 1, 67108865, 1)}, 0.5f,
                        {0, 1}},
        SuppressionCase{"scores_compared_as_doubles",
                        {box(0, 0, 20, 50, 0.1), box(1, 0, 20, 50, 0.10000000000000002)}, 0.5f,
                        {1}}),
    [](const ::testing::TestParamInfo<SuppressionCase>& info) { return info.param.name; });

// Boxes of equal score: the survivor is fixed by the input alone.
TEST(Suppression, EqualScoresGiveTheSameResultEveryTime) {
    std::vector<DetectionBox> boxes;
    for (int i = 0; i < 40; ++i) boxes.push_back(box((i * 7) % 60, (i * 11) % 40, 20, 50, i % 3));
    const PedestrianDetector d;
    const std::vector<DetectionBox> first = d.suppress_overlaps(boxes, 0.5f);
    for (int run = 0; run < 3; ++run) {
        const std::vector<DetectionBox> again = d.suppress_overlaps(boxes, 0.5f);
        ASSERT_EQ(again.size(), first.size());
        for (size_t k = 0; k < first.size(); ++k) EXPECT_TRUE(same_box(again[k], first[k]));
    }
}

}  // namespace
