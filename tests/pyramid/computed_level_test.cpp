// The band-wise computed level must equal, element for element, the full
// channel stack aggregated afterwards, for every size and channel layout it
// serves, including levels too small to have interior gradient elements.
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "channels/channel_stack.h"
#include "detector/pedestrian_detector.h"
#include "pyramid/computed_level.h"
#include "pyramid/resampling.h"

using namespace zelnor;

namespace {

// The seed fixes the pixels, so a failure can be repeated. The upper bound of a uniform fill is
// exclusive, so 256 yields bytes from 0 to 255. Rows come before columns here.
cv::Mat random_image(int rows, int cols, uint64_t seed) {
    cv::Mat image(rows, cols, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    return image;
}

// Compares representations, not values: 0.0 and -0.0 count as different, while NaNs of the same
// bits count as equal. The text in where is set only when false is returned, and names the first
// difference.
bool bitwise_equal(const MatrixStack& a, const MatrixStack& b, std::string& where) {
    if (a.count != b.count) return (where = "channel count"), false;
    for (int32_t c = 0; c < a.count; ++c) {
        const Matrix& ma = *a.matrices[c];
        const Matrix& mb = *b.matrices[c];
        // Sizes must agree before any data is compared, or memcmp could read beyond the shorter
        // row.
        if (ma.rows != mb.rows || ma.cols != mb.cols) return (where = "size of channel " + std::to_string(c)), false;
        for (int32_t r = 0; r < ma.rows; ++r) {
            if (std::memcmp(ma.data[r], mb.data[r], sizeof(double) * static_cast<size_t>(ma.cols)) != 0) {
                where = "channel " + std::to_string(c) + " row " + std::to_string(r);
                return false;
            }
        }
    }
    return true;
}

struct LevelCase {
    const char* name;
    int rows, cols, shrink, color_channels, orientation_bins, threads;
};

class ComputedLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ComputedLevel, EqualsTheAggregatedFullStack) {
    const LevelCase& c = GetParam();
    PedestrianDetector detector;
    detector.color_channel_count = c.color_channels;
    detector.orientation_channel_count = c.orientation_bins;
    // The total has to be kept equal to the sum of the groups by hand; the 1 is the magnitude
    // channel. Three colour channels and 18 bins make 22.
    detector.channel_count = c.color_channels + 1 + c.orientation_bins;
    detector.thread_count = c.threads;
    const cv::Mat image = random_image(c.rows, c.cols, static_cast<uint64_t>(c.rows * 131 + c.cols));

    // The expected stack takes the two-step route at full resolution, with the same detector and
    // thread count as the direct route.
    const MatrixStackPtr full = compute_channels(detector, image);
    const MatrixStackPtr expected = aggregate_channels(*full, c.shrink);
    const MatrixStackPtr actual = compute_aggregated_channels(detector, image, c.shrink);
    // A null result means that the layout was declined, so it must end the test before the stack
    // is dereferenced.
    ASSERT_NE(actual, nullptr);
    std::string where;
    EXPECT_TRUE(bitwise_equal(*expected, *actual, where)) << "first difference: " << where;
}

// Sizes that are not multiples of the shrink leave a rest out of the cells: 67 x 45 at 4 gives 16
// x 11 cells, with 3 rows and 1 column over. The cases with two rows or two columns have only
// border elements, which have no neighbour on one side. The threaded case divides 24 rows of cells
// among 5 threads.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ComputedLevel,
    ::testing::Values(LevelCase{"frame_sized_level", 120, 160, 4, 3, 6, 1},
                      LevelCase{"rows_and_columns_beyond_whole_cells", 67, 45, 4, 3, 6, 1},
                      LevelCase{"one_cell", 4, 4, 4, 3, 6, 1},
                      LevelCase{"two_rows_no_interior", 2, 9, 2, 3, 6, 1},
                      LevelCase{"three_rows_one_interior_row", 3, 8, 3, 3, 6, 1},
                      LevelCase{"two_columns_no_interior", 9, 2, 2, 3, 6, 1},
                      LevelCase{"no_colour_channels_kept", 33, 29, 4, 0, 6, 1},
                      LevelCase{"lightness_only", 33, 29, 4, 1, 6, 1},
                      LevelCase{"lightness_and_u", 33, 29, 4, 2, 9, 1},
                      LevelCase{"many_bins", 40, 24, 4, 3, 18, 1},
                      LevelCase{"shared_over_threads", 97, 131, 4, 3, 6, 5}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// A null return tells the caller to compute the full stack and aggregate it; it is not an error. A
// caller therefore has to test the result before using it.
TEST(ComputedLevelLayout, OtherLayoutsAndTinyLevelsAreLeftToTheTwoStepPath) {
    PedestrianDetector detector;
    const cv::Mat image = random_image(16, 16, 3);
    EXPECT_EQ(compute_aggregated_channels(detector, image, 1), nullptr) << "shrink 1 keeps the full stack";
    EXPECT_EQ(compute_aggregated_channels(detector, random_image(3, 16, 4), 4), nullptr)
        << "fewer rows than one cell";
    // The total is lowered along with the group, so the missing magnitude channel is what gets the
    // layout declined, not a count that fails to add up.
    detector.magnitude_channel_count = 0;
    detector.channel_count = 9;
    EXPECT_EQ(compute_aggregated_channels(detector, image, 4), nullptr) << "no magnitude channel";
}

}  // namespace
