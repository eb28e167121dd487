// Channel assembly: colour channels first, then the gradient magnitude, then
// the orientation bins, each a bit-exact copy of its stage's output.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <random>
#include <ostream>

#include "channels/channel_stack.h"
#include "channels/color_conversion.h"
#include "channels/gradient_channels.h"
#include "detector/pedestrian_detector.h"
#include "tests/channels/stack_checks.h"
#include "tests/channels/test_frames.h"

using namespace zelnor;

using zelnor_test::same_matrix;
using zelnor_test::StackPtr;

namespace {

// The field order differs from the stack's: the orientation count comes before the magnitude here,
// while the magnitude plane precedes the bins in the result.
struct LayoutCase {
    const char* name;
    int32_t color, orientation, magnitude;
};
// GoogleTest finds this overload by argument type and prints the case name in failures instead of
// the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }


class ChannelLayout : public ::testing::TestWithParam<LayoutCase> {};

// Runs the assembly once, then each stage on its own with a second detector, and compares the
// matrices position by position.
TEST_P(ChannelLayout, ColourThenMagnitudeThenBins) {
    const LayoutCase& c = GetParam();
    const cv::Mat image = zelnor_test::random_frame(12, 9, 3);
    PedestrianDetector detector;
    detector.color_channel_count = c.color;
    detector.orientation_channel_count = c.orientation;
    detector.magnitude_channel_count = c.magnitude;
    // The total is a separate field and has to be kept equal to the sum of the three counts, for
    // example 3 + 1 + 6 = 10 for the defaults.
    detector.channel_count = c.color + c.magnitude + c.orientation;
    StackPtr all(compute_channels(detector, image));
    // The loops below index up to this count, so a wrong size has to end the test here.
    ASSERT_EQ(all->count, detector.channel_count);
    for (int32_t i = 0; i < all->count; ++i) {
        EXPECT_EQ(all->matrices[i]->rows, 9);
        EXPECT_EQ(all->matrices[i]->cols, 12);
    }
    // This detector keeps its default colour count, so the lightness plane is available as the
    // gradient's source even in the case that asks for no colour channels.
    PedestrianDetector fresh;
    StackPtr luv(convert_to_luv(fresh, image));
    fresh.magnitude_channel_count = c.magnitude;
    StackPtr gradient(compute_gradient_channels(fresh, *luv->matrices[0], c.orientation));
    for (int32_t i = 0; i < c.color; ++i)
        EXPECT_TRUE(same_matrix(*all->matrices[i], *luv->matrices[i])) << "colour channel " << i;
    // The first magnitude + n gradient matrices follow the colour channels.
    for (int32_t j = 0; j < c.magnitude + c.orientation; ++j)
        EXPECT_TRUE(same_matrix(*all->matrices[c.color + j], *gradient->matrices[j]))
            << "gradient channel " << j;
}

// The case name becomes part of the test name, so it may contain only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelLayout,
    ::testing::Values(LayoutCase{"defaults_ten_channels", 3, 6, 1},
                      LayoutCase{"nine_bins_thirteen_channels", 3, 9, 1},
                      LayoutCase{"two_colour_channels", 2, 6, 1},
                      LayoutCase{"no_colour_channels_gradient_still_from_lightness", 0, 4, 1},
                      LayoutCase{"no_magnitude_channel_keeps_the_zero_plane_and_drops_the_last_bin",
                                 3, 6, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(ComputeChannels, ASubMatrixViewGivesTheSameChannelsAsItsCopy) {
    const cv::Mat big = zelnor_test::random_frame(25, 20, 5);
    // The view is 11 x 9 pixels, but its rows stay 25 pixels apart in the parent's memory, while
    // the clone is packed. Code that stepped by the view's width instead of the row step would
    // give different channels for the two.
    const cv::Mat view = big(cv::Rect(3, 4, 11, 9));
    PedestrianDetector detector;
    StackPtr from_view(compute_channels(detector, view));
    StackPtr from_copy(compute_channels(detector, view.clone()));
    EXPECT_TRUE(zelnor_test::same_stack(*from_view, *from_copy));
}

struct UnsupportedColourCase {
    const char* name;
    int32_t color_input, color_space;
    const char* message;
};
void PrintTo(const UnsupportedColourCase& c, std::ostream* os) { *os << c.name; }


class UnsupportedColour : public ::testing::TestWithParam<UnsupportedColourCase> {};

// Only colour input in the L*u*v* space exists: any other selector writes its
// message and still returns a stack of the level's size.
TEST_P(UnsupportedColour, WritesItsMessageAndReturnsAStack) {
    const UnsupportedColourCase& c = GetParam();
    PedestrianDetector detector;
    detector.color_input = c.color_input;
    detector.color_space = c.color_space;
    ::testing::internal::CaptureStdout();
    StackPtr all(compute_channels(detector, zelnor_test::random_frame(6, 5, 1)));
    // The comparison is exact, so a second message, or a missing space before the newline, would
    // fail it.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message);
    ASSERT_NE(all, nullptr);
    // The stack keeps the detector's default channel count despite the message, and its planes
    // have the 6 x 5 frame's size: 5 rows by 6 columns.
    ASSERT_EQ(all->count, detector.channel_count);
    EXPECT_EQ(all->matrices[0]->rows, 5);
    EXPECT_EQ(all->matrices[0]->cols, 6);
}

// In the second case both selectors are unsupported, yet only the grey message is expected, so the
// input kind has to be checked before the colour space. The third case uses input 1 to get past
// that first check.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnsupportedColour,
    ::testing::Values(
        UnsupportedColourCase{"grey_input", 0, 1, "for gray scale image input it is not implemented yet!"},
        UnsupportedColourCase{"grey_input_wins_over_colour_space", 2, 5,
                              "for gray scale image input it is not implemented yet!"},
        UnsupportedColourCase{"unknown_colour_space", 1, 2, "Color Space is unknown \n"}),
    [](const ::testing::TestParamInfo<UnsupportedColourCase>& info) { return info.param.name; });

}  // namespace
