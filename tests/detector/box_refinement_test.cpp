// Box refinement: each survivor the score-weighted mean of itself and the
// boxes it dropped, weights being margins over the threshold, so negative
// scores weigh as their distance above it; rounding to the nearest pixel,
// ties to even; survivors keep their scores and order.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "detector/box_refinement.h"
#include "detector/non_maximum_suppression.h"
#include "tests/detector/box_compare.h"

using namespace zelnor;
using zelnor_test::box;

namespace {

struct RefinementCase {
    const char* name;
    std::vector<DetectionBox> raw;
    double floor;
    std::vector<DetectionBox> want;  // in ranked order
};
void PrintTo(const RefinementCase& c, std::ostream* os) { *os << c.name; }

class Refinement : public ::testing::TestWithParam<RefinementCase> {};

TEST_P(Refinement, GivesTheWeightedMeanOfEachGroup) {
    const RefinementCase& c = GetParam();
    const std::vector<DetectionBox> got = refine_survivors(rank_and_suppress(c.raw, 0.5f), c.floor);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].left, c.want[k].left) << k;
        EXPECT_EQ(got[k].top, c.want[k].top) << k;
        EXPECT_EQ(got[k].width, c.want[k].width) << k;
        EXPECT_EQ(got[k].height, c.want[k].height) << k;
        EXPECT_EQ(got[k].score, c.want[k].score) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refinement,
    ::testing::Values(
        // Weights 3 and 1: left (0*3 + 4) / 4 = 1, right (20*3 + 24) / 4 = 21.
        RefinementCase{"weights_are_the_scores_over_a_zero_threshold",
                       {box(4, 0, 20, 50, 1), box(0, 0, 20, 50, 3)}, 0.0, {box(1, 0, 20, 50, 3)}},
        // Scores -1 and -4 over the threshold -5: weights 4 and 1.
        RefinementCase{"negative_scores_weigh_their_margin_over_the_threshold",
                       {box(0, 0, 20, 50, -1), box(5, 0, 20, 50, -4)}, -5.0, {box(1, 0, 20, 50, -1)}},
        RefinementCase{"a_box_at_the_threshold_weighs_nothing",
                       {box(0, 0, 20, 50, 2), box(5, 0, 20, 50, 0)}, 0.0, {box(0, 0, 20, 50, 2)}},
        RefinementCase{"a_group_without_weight_keeps_its_box",
                       {box(0, 0, 20, 50, -7), box(5, 5, 20, 50, -8)}, -6.0, {box(0, 0, 20, 50, -7)}},
        // Equal weights: top (0 + 1) / 2 = 0.5 rounds to 0, bottom
        // (50 + 51) / 2 = 50.5 to 50; left (2 + 5) / 2 = 3.5 to 4.
        RefinementCase{"halves_round_to_even",
                       {box(2, 0, 20, 50, 1), box(5, 1, 20, 50, 1)}, 0.0, {box(4, 0, 20, 50, 1)}},
        // Heights differ: the mean of the edges, not of the sizes alone.
        RefinementCase{"edges_are_averaged_so_sizes_follow",
                       {box(0, 0, 20, 50, 1), box(0, 0, 40, 100, 1)}, 0.0, {box(0, 0, 30, 75, 1)}},
        // B is dropped by A; C survives next to A and receives nothing of B.
        RefinementCase{"a_dropped_box_counts_only_for_its_suppressor",
                       {box(18, 0, 20, 50, 1), box(0, 0, 20, 50, 3), box(8, 0, 20, 50, 1)}, 0.0,
                       {box(2, 0, 20, 50, 3), box(18, 0, 20, 50, 1)}},
        RefinementCase{"far_apart_groups_do_not_mix",
                       {box(0, 0, 20, 50, 3), box(4, 0, 20, 50, 1), box(500, 0, 20, 50, 2),
                        box(500, 8, 20, 50, 2)},
                       0.0, {box(1, 0, 20, 50, 3), box(500, 4, 20, 50, 2)}},
        RefinementCase{"nothing_in_nothing_out", {}, 0.0, {}}),
    [](const ::testing::TestParamInfo<RefinementCase>& info) { return info.param.name; });

}  // namespace
