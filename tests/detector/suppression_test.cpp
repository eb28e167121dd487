// Greedy suppression: overlap relative to the smaller box, the strict test
// against the threshold in single precision, suppressed boxes never
// suppressing, and output by falling score.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "detector/non_maximum_suppression.h"
#include "detector/pedestrian_detector.h"
#include "tests/detector/box_compare.h"

using namespace zelnor;
using zelnor_test::box;

namespace {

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

// The greedy loop as written out plainly: every box against every later
// one. The indexed suppression must give exactly its result.
std::vector<DetectionBox> plain_greedy(std::vector<DetectionBox> boxes, float overlap_threshold) {
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const DetectionBox& a, const DetectionBox& b) { return a.score > b.score; });
    std::vector<uint8_t> keep(boxes.size(), 1);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (!keep[i]) continue;
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            if (keep[j] && overlap_ratio(boxes[i], boxes[j]) > overlap_threshold) keep[j] = 0;
        }
    }
    std::vector<DetectionBox> survivors;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (keep[i]) survivors.push_back(boxes[i]);
    }
    return survivors;
}

::testing::AssertionResult same_bits(const std::vector<DetectionBox>& actual,
                                     const std::vector<DetectionBox>& expected) {
    if (zelnor_test::same_boxes_bitwise(actual, expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.size() << " survivors, expected " << expected.size()
                                         << ", or one differs";
}

using BoxSet = std::vector<DetectionBox>;

// Random boxes with sides from 0 to max_side inside a field, integer
// scores from a few values (many ties), some boxes repeated.
BoxSet random_boxes(uint32_t seed, int count, int field, int max_side) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> position(-field / 8, field);
    std::uniform_int_distribution<int> side(0, max_side);
    std::uniform_int_distribution<int> score(-3, 3);
    BoxSet boxes;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && rng() % 10 == 0) {
            boxes.push_back(boxes[rng() % boxes.size()]);
            continue;
        }
        boxes.push_back(box(position(rng), position(rng), side(rng), side(rng), score(rng) * 0.5));
    }
    return boxes;
}

// Windows as detection maps them: a grid per scale, box 20.5 x 50 scaled,
// every window accepted with a smooth score, as a model that accepts
// everything gives them.
BoxSet detection_like_boxes(int width, int height) {
    BoxSet boxes;
    for (int level = 0; level < 12; ++level) {
        const double g = std::pow(2.0, -level / 8.0);
        const int w = static_cast<int>(std::lround(20.5 / g));
        const int h = static_cast<int>(std::lround(50.0 / g));
        for (int y = 0; y + h <= height; y += std::max(1, static_cast<int>(4 / g))) {
            for (int x = 0; x + w <= width; x += std::max(1, static_cast<int>(4 / g))) {
                boxes.push_back(box(x + 7, y + 8, w, h, std::sin(x * 0.05) * std::cos(y * 0.03) + level * 0.01));
            }
        }
    }
    return boxes;
}

BoxSet adversarial_boxes(const std::string& kind) {
    BoxSet boxes;
    if (kind == "identical") {
        for (int i = 0; i < 300; ++i) boxes.push_back(box(5, 5, 20, 50, i % 2));
    } else if (kind == "nested") {
        for (int i = 0; i < 300; ++i) boxes.push_back(box(i, i, 1000 - 2 * i, 1000 - 2 * i, (i * 37) % 11));
    } else if (kind == "crossing_strips") {
        for (int i = 0; i < 150; ++i) {
            boxes.push_back(box(0, i * 3, 600, 2, i));
            boxes.push_back(box(i * 3 + 1, 0, 2, 600, -i));
        }
    } else if (kind == "sides_at_class_edges") {
        for (int k = 0; k < 12; ++k) {
            for (const int side : {(1 << k) - 1, 1 << k, (1 << k) + 1}) {
                if (side <= 0) continue;
                for (int offset : {-side, -1, 0, 1, side / 2, side - 1, side}) {
                    boxes.push_back(box(offset, offset / 2, side, side, (side * 13 + offset) % 7));
                }
            }
        }
    } else if (kind == "near_the_integer_limits") {
        const int32_t most = std::numeric_limits<int32_t>::max();
        const int32_t least = std::numeric_limits<int32_t>::min();
        boxes = {box(most - 10, most - 10, 20, 20, 1), box(most - 5, most - 5, most, most, 2),
                 box(least, least, most, most, 3),     box(least + 5, least, most, most, 4),
                 box(0, 0, most, most, 5),             box(-1, -1, most, most, 6),
                 box(least, 0, most, 100, 7),          box(most, most, most, most, 8),
                 box(0, 0, 1, 67108865, 9),            box(0, 33554432, 1, 67108865, 10)};
    } else if (kind == "empty_and_negative_sides") {
        for (int i = 0; i < 100; ++i) {
            boxes.push_back(box(i % 10, i / 10, (i % 5) - 2, (i % 7) - 3, i % 4));
            boxes.push_back(box(i % 10, i / 10, 8, 8, i % 3));
        }
    } else if (kind == "one_huge_box_over_many_small") {
        boxes.push_back(box(-100000, -100000, 400000, 400000, 0.5));
        for (int i = 0; i < 400; ++i) boxes.push_back(box((i % 20) * 15, (i / 20) * 15, 10 + i % 9, 10, (i % 5) - 2));
    }
    return boxes;
}

// The indexed suppression against the plain loop, at thresholds that need
// no shared interior (negative, not a number) and that do.
TEST(Suppression, GivesThePlainGreedyLoopsSurvivorsBitForBit) {
    std::vector<std::pair<std::string, BoxSet>> sets;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        sets.emplace_back("random dense " + std::to_string(seed), random_boxes(seed, 600, 200, 80));
        sets.emplace_back("random sparse " + std::to_string(seed), random_boxes(seed + 100, 600, 5000, 300));
        sets.emplace_back("random tiny " + std::to_string(seed), random_boxes(seed + 200, 400, 30, 6));
    }
    sets.emplace_back("detection-like", detection_like_boxes(160, 140));
    for (const char* kind : {"identical", "nested", "crossing_strips", "sides_at_class_edges",
                             "near_the_integer_limits", "empty_and_negative_sides", "one_huge_box_over_many_small"}) {
        sets.emplace_back(kind, adversarial_boxes(kind));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [name, boxes] : sets) {
        for (const float threshold : {0.5f, 0.0f, 0.3f, 0.65f, 1.0f, 2.0f, -0.0f, -0.25f, nan}) {
            EXPECT_TRUE(same_bits(suppress_overlaps(boxes, threshold), plain_greedy(boxes, threshold)))
                << name << " at threshold " << threshold;
        }
    }
}

// Each dropped box names the best-ranked survivor that overlaps it too much
// (the one the plain loop drops it by), also when a worse-ranked survivor of
// another size overlaps it as well: B and D lie inside A; D also lies inside
// C, which survives next to A (overlap exactly one half) and whose size the
// far box Z made known first.
TEST(Suppression, ADroppedBoxNamesTheBestRankedSurvivorOverlappingIt) {
    const RankedSuppression outcome =
        rank_and_suppress({box(12, 2, 6, 6, 0.5), box(12, 0, 16, 16, 2), box(9, 0, 20, 50, 2.5),
                           box(0, 0, 20, 50, 3), box(500, 500, 10, 10, 4)},
                          0.5f);
    ASSERT_EQ(outcome.ranked.size(), 5u);
    EXPECT_EQ(outcome.ranked[1].score, 3);
    EXPECT_EQ(outcome.suppressor, (std::vector<int32_t>{-1, -1, 1, -1, 1}));
}

TEST(Suppression, AStopRequestEndsItWithTheStoppedError) {
    const std::atomic<bool> stop{true};
    try {
        suppress_overlaps(random_boxes(7, 100, 200, 80), 0.5f, &stop);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::stopped);
        EXPECT_STREQ(e.what(), "detection stopped");
    }
    const std::atomic<bool> go_on{false};
    EXPECT_TRUE(same_bits(suppress_overlaps(random_boxes(7, 100, 200, 80), 0.5f, &go_on),
                          plain_greedy(random_boxes(7, 100, 200, 80), 0.5f)));
}

// With a stop flag the ranking is sorted in blocks and merged (so that the
// flag is seen while millions of boxes are ranked): the same order, ties
// included, as the one stable sort.
TEST(Suppression, RankingInBlocksGivesTheOrderOfOneStableSort) {
    std::mt19937 rng(5);
    BoxSet boxes;
    for (int i = 0; i < 700000; ++i) {
        boxes.push_back(box(static_cast<int32_t>(rng() % 100000), static_cast<int32_t>(rng() % 100000), 20, 50,
                            static_cast<double>(rng() % 50) * 0.25));
    }
    const std::atomic<bool> go_on{false};
    const RankedSuppression blocks = rank_and_suppress(boxes, 0.5f, &go_on);
    const RankedSuppression whole = rank_and_suppress(boxes, 0.5f);
    EXPECT_TRUE(same_bits(blocks.ranked, whole.ranked));
    EXPECT_EQ(blocks.suppressor, whole.suppressor);
}

}  // namespace
