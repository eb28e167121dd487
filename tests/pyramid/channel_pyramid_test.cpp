// Scale schedule and channel pyramid: the scale values, which levels are
// computed, level sizes, and each level equal to the documented composition
// of resize, channels, aggregation or resampling with its factor.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <string>
#include <vector>
#include <ostream>

#include "channels/channel_stack.h"
#include "detector/pedestrian_detector.h"
#include "pyramid/channel_pyramid.h"
#include "pyramid/resampling.h"
#include "tests/channels/stack_checks.h"
#include "tests/channels/test_frames.h"

using namespace zelnor;

using zelnor_test::random_frame;
using zelnor_test::same_bits;
using zelnor_test::same_stack;
using zelnor_test::StackPtr;

namespace {

// The exponent is divided in single precision and only then widened for pow, and the result is
// rounded back to float. The tests compare bits, so the order of these roundings matters. With i =
// 8 and 8 per octave the exponent is -1 and the scale exactly 0.5.
float documented_scale(int32_t i, int32_t per_octave) {
    return static_cast<float>(
        std::pow(2.0, static_cast<double>(static_cast<float>(-i) / static_cast<float>(per_octave))));
}

// Frees the levels when the scope ends, so an ASSERT that returns from the test early still
// releases them. The destructor also runs on a pyramid that was never filled.
struct PyramidOwner {
    ChannelPyramid levels;
    ~PyramidOwner() { free_channel_pyramid(levels); }
};

// A computed level: the frame resized to trunc(W*s) x trunc(H*s), its
// channels, aggregated unless shrink is 1.
StackPtr expected_computed_level(PedestrianDetector& detector, const cv::Mat& image, float s,
                                 int32_t shrink) {
    // The product is taken in single precision and truncated, not rounded: a width of 101 at scale
    // 0.5 gives 50.5 and so 50 columns.
    const int32_t w = static_cast<int32_t>(static_cast<float>(image.cols) * s);
    const int32_t h = static_cast<int32_t>(static_cast<float>(image.rows) * s);
    cv::Mat resized;
    cv::resize(image, resized, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    // Channels are computed from the resized frame, not resized themselves; that is what sets a
    // computed level apart from an approximated one.
    StackPtr full(compute_channels(detector, resized));
    // With shrink 1 the full stack is the level and is handed over as it is. Otherwise it is only
    // the source of the aggregation and is freed on return.
    if (shrink == 1) return full;
    return StackPtr(aggregate_channels(*full, shrink));
}

// An approximated level: the reference level resampled to
// trunc(W*s/shrink) x trunc(H*s/shrink), channel c times powf(t, -lambda_c).
StackPtr expected_approximated_level(const PedestrianDetector& detector, const MatrixStack& ref,
                                     const cv::Mat& image, float s, float s_ref, int32_t shrink) {
    // The shrink is divided out before the single truncation. For 640 x 480 at the second of eight
    // scales per octave (0.917004) the products are 586.88 and 440.16, a quarter of them 146.72
    // and 110.04, so the level has 146 columns and 110 rows.
    const float sw = static_cast<float>(image.cols) * s;
    const float sh = static_cast<float>(image.rows) * s;
    const int32_t w = static_cast<int32_t>(sw / static_cast<float>(shrink));
    const int32_t h = static_cast<int32_t>(sh / static_cast<float>(shrink));
    StackPtr out(alloc_matrix_stack(detector.channel_count, h, w));
    // The ratio is taken to the reference level, not to the frame. A coarser level has t below 1,
    // so a positive exponent raises the values and a negative one lowers them: at t = 0.5, 0.11
    // gives about 1.079 and -0.13 about 0.914.
    const float t = s / s_ref;
    for (int32_t c = 0; c < detector.channel_count; ++c) {
        // Channels lie in the order colour, magnitude, orientation. The orientation exponent is
        // the starting value, so it holds for every channel behind the first two groups.
        float lambda = detector.orientation_exponent;
        if (c < detector.color_channel_count)
            lambda = detector.color_exponent;
        else if (c < detector.color_channel_count + detector.magnitude_channel_count)
            lambda = detector.magnitude_exponent;
        // Both arguments are float, which selects the single-precision pow. A double pow rounded
        // afterwards could differ in the last bit, and the comparison would show it.
        const float f = std::pow(t, -lambda);
        const Matrix& src = *ref.matrices[c];
        // A single pointer goes in for each plane, with no row stride, so this relies on the rows
        // of a matrix lying directly behind one another from data[0].
        resample_channel(src.cols, src.rows, src.data[0], w, h, out->matrices[c]->data[0], f);
    }
    return out;
}

// The frame size and the number of scales expected for a 32 x 64 window at 8 scales per octave; 0
// stands for a frame that cannot hold the window.
struct ScaleCountCase {
    const char* name;
    int32_t width, height;
    int32_t count;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ScaleCountCase& c, std::ostream* os) { *os << c.name; }


class ScaleSchedule : public ::testing::TestWithParam<ScaleCountCase> {};

TEST_P(ScaleSchedule, HasTheDocumentedLengthAndValues) {
    const ScaleCountCase& c = GetParam();
    PedestrianDetector detector;
    const std::vector<float> scales = detector.compute_scales(8, 32, 64, c.width, c.height);
    // Must stop the test on a mismatch, since the loop below indexes scales up to the expected
    // count.
    ASSERT_EQ(static_cast<int32_t>(scales.size()), c.count);
    for (int32_t i = 0; i < c.count; ++i)
        EXPECT_TRUE(same_bits(scales[i], documented_scale(i, 8))) << "scale " << i;
    // The cases with no scale have no element 0 to read.
    if (c.count > 0) {
        EXPECT_TRUE(same_bits(scales[0], 1.0f));
    }
}

// The counts follow trunc(8 * log2(r) + 1) with r the smaller of width/32 and height/64. For 640 x
// 480, r = 7.5 and the sum is 24.26, so 24. For 34 x 69, r = 1.0625 gives 1.70 and so 1, while 35
// x 70 with r = 1.09375 gives 2.03 and so 2. At 80 x 480 the width limits: r = 2.5 gives 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleSchedule,
    ::testing::Values(ScaleCountCase{"vga_frame_24_scales", 640, 480, 24},
                      ScaleCountCase{"exactly_twice_the_window_9_scales", 64, 128, 9},
                      ScaleCountCase{"exactly_the_window_one_scale", 32, 64, 1},
                      ScaleCountCase{"just_below_two_scales", 34, 69, 1},
                      ScaleCountCase{"just_above_two_scales", 35, 70, 2},
                      ScaleCountCase{"one_column_too_narrow_none", 31, 64, 0},
                      ScaleCountCase{"one_row_too_low_none", 32, 63, 0},
                      ScaleCountCase{"tight_in_width", 80, 480, 11}),
    [](const ::testing::TestParamInfo<ScaleCountCase>& info) { return info.param.name; });

// Quarters are exact in binary but most tenths are not, so only the second schedule can tell an
// exponent rounded to float from one kept in double.
TEST(ScaleSchedule, OtherStepsPerOctaveAndWindow) {
    PedestrianDetector detector;
    // r = min(300/20, 200/40) = 5: n = trunc(4 * log2(5) + 1) = 10.
    const std::vector<float> four = detector.compute_scales(4, 20, 40, 300, 200);
    ASSERT_EQ(four.size(), 10u);
    for (int32_t i = 0; i < 10; ++i) EXPECT_TRUE(same_bits(four[i], documented_scale(i, 4)));
    // Ten steps: the exponent -i/10 is rounded to single precision first.
    const std::vector<float> ten = detector.compute_scales(10, 32, 64, 640, 480);
    ASSERT_EQ(ten.size(), 30u);  // trunc(10 * log2(7.5) + 1)
    for (int32_t i = 0; i < 30; ++i) EXPECT_TRUE(same_bits(ten[i], documented_scale(i, 10))) << i;
}

TEST(ScaleSchedule, TwentyFourScalesOfAVgaFrameAreTwoToMinusIOverEight) {
    PedestrianDetector detector;
    const std::vector<float> scales = detector.compute_scales(8, 32, 64, 640, 480);
    ASSERT_EQ(scales.size(), 24u);
    // Whole octaves are exact powers of two, so these can be compared with ==.
    EXPECT_EQ(scales[8], 0.5f);
    EXPECT_EQ(scales[16], 0.25f);
    // The expected value is a double near 0.13631 and the scale a float, hence a tolerance instead
    // of equality.
    EXPECT_NEAR(scales[23], std::pow(2.0, -23.0 / 8.0), 1e-7);
    for (size_t i = 1; i < scales.size(); ++i) EXPECT_LT(scales[i], scales[i - 1]);
}

// The approximated count is the number of levels between two computed ones, so computed levels lie
// k + 1 apart.
struct PyramidCase {
    const char* name;
    int32_t width, height;
    int32_t approximated;  // k
    int32_t shrink;
    int32_t threads;
};
void PrintTo(const PyramidCase& c, std::ostream* os) { *os << c.name; }


class PyramidLevels : public ::testing::TestWithParam<PyramidCase> {};

// Every level equals the documented composition of the library's own stages.
TEST_P(PyramidLevels, EachLevelIsItsComputationOrApproximation) {
    const PyramidCase& c = GetParam();
    const cv::Mat image = random_frame(c.width, c.height, c.width + c.height);
    PedestrianDetector detector;
    // Three different exponents, one of them negative, give each channel group a factor of its
    // own, so a channel scaled with another group's exponent shows as a difference.
    detector.color_exponent = 0.07f;
    detector.magnitude_exponent = 0.11f;
    detector.orientation_exponent = -0.13f;
    // The thread count is set only on the detector under test. The detectors that build the
    // expected computed levels keep their default, so results must not depend on it.
    detector.thread_count = c.threads;
    const std::vector<float> scales = detector.compute_scales(8, 32, 64, c.width, c.height);
    PyramidOwner pyramid;
    pyramid.levels = detector.build_channel_pyramid(image, c.approximated, 8, 32, 64, c.shrink);
    ASSERT_EQ(pyramid.levels.size(), scales.size());
    int32_t ref = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(scales.size()); ++i) {
        SCOPED_TRACE(::testing::Message() << "level " << i);
        const MatrixStack& level = *pyramid.levels[i];
        // Each level has to be a stack of its own. Two entries sharing one stack would be seen
        // here, even where their contents agree with the expectation.
        for (int32_t j = 0; j < i; ++j) ASSERT_NE(pyramid.levels[j], pyramid.levels[i]);
        ASSERT_EQ(level.count, detector.channel_count);
        // With k = 2 levels 0, 3, 6 and so on are computed; with k = 0 all of them are. At 96 x
        // 160 there are 11 levels, so k = 20 leaves level 0 as the only computed one.
        const bool computed = i % (c.approximated + 1) == 0;
        // Updated before the expectation is built, because an approximated level uses the last
        // computed level before it: with k = 7, level 13 refers to level 8.
        if (computed) ref = i;
        // compute_channels takes a detector it may modify, so each expected level gets an unused
        // one. The exponents set above do not matter to it, as a computed level applies none.
        PedestrianDetector fresh;
        // An approximation is checked against the pyramid's own reference level, which an earlier
        // pass of this loop has already compared with its computation.
        StackPtr want = computed ? expected_computed_level(fresh, image, scales[i], c.shrink)
                                 : expected_approximated_level(detector, *pyramid.levels[ref], image,
                                                               scales[i], scales[ref], c.shrink);
        EXPECT_TRUE(same_stack(level, *want)) << (computed ? "computed" : "approximated from level ")
                                              << (computed ? "" : std::to_string(ref));
    }
}

// The sizes decide which paths run. 48 x 80 has only 3 levels, so with k = 7 just one is computed;
// 70 x 130 has 9, so level 8 is computed too; 101 x 203 has 14, with 0 and 8 computed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PyramidLevels,
    ::testing::Values(PyramidCase{"vga_defaults_levels_0_8_16_computed", 640, 480, 7, 4, 1},
                      PyramidCase{"vga_eight_threads", 640, 480, 7, 4, 8},
                      PyramidCase{"k0_every_level_computed", 96, 160, 0, 4, 1},
                      PyramidCase{"k0_three_threads", 96, 160, 0, 4, 3},
                      PyramidCase{"k_beyond_length_only_level0_computed", 96, 160, 20, 4, 1},
                      PyramidCase{"k2_computed_every_third", 96, 160, 2, 4, 1},
                      PyramidCase{"shrink1_not_aggregated", 48, 80, 7, 1, 1},
                      PyramidCase{"shrink2", 70, 130, 7, 2, 2},
                      PyramidCase{"shrink3_means_are_not_exact_in_binary", 75, 131, 3, 3, 2},
                      PyramidCase{"odd_sizes", 101, 203, 7, 4, 1},
                      PyramidCase{"odd_sizes_five_threads", 101, 203, 7, 4, 5}),
    [](const ::testing::TestParamInfo<PyramidCase>& info) { return info.param.name; });

// The computed levels of a frame in one parallel pass equal each level
// computed alone, on any number of threads, for odd sizes and for the
// layout the band-wise path does not serve (shrink 1).
TEST(ChannelPyramid, ComputedLevelsTogetherEqualEachAlone) {
    struct Case {
        const char* why;
        int32_t width, height, shrink, threads;
    };
    const Case cases[] = {
        {"odd sizes, one thread", 333, 251, 4, 1},
        {"odd sizes, more pieces than a level has bands", 333, 251, 4, 8},
        {"every level computed, three threads", 101, 203, 4, 3},
        {"shrink 1, not band-wise", 70, 130, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const cv::Mat image = random_frame(c.width, c.height, c.width * 7 + c.height);
        PedestrianDetector detector;
        detector.shrink = c.shrink;
        // The width serves as the mark of the third case: only there are no levels approximated.
        // Changing that width means changing this test with it.
        if (c.width == 101) detector.approximated_scales = 0;
        const PyramidSettings settings = detector.pyramid_settings();
        std::vector<PyramidLevel> computed;
        // compute_levels is given the computed levels alone, so its results line up with this
        // filtered list and not with the level numbers of the plan.
        for (const PyramidLevel& level : plan_pyramid(c.width, c.height, settings)) {
            if (level.computed) computed.push_back(level);
        }
        // With fewer than two levels, computing them together would be no different from computing
        // one alone.
        ASSERT_GE(computed.size(), 2U);
        const std::vector<MatrixStackPtr> together =
            compute_levels(image, computed, settings, detector.channel_tables(), c.threads);
        ASSERT_EQ(together.size(), computed.size());
        for (size_t k = 0; k < computed.size(); ++k) {
            // The same plan entry, settings and tables are used with one thread, so only the joint
            // pass and its division of work can cause a difference.
            const MatrixStackPtr alone = compute_level(image, computed[k], settings, detector.channel_tables(), 1);
            EXPECT_TRUE(same_stack(*together[k], *alone)) << "computed level " << k;
        }
    }
}

TEST(ChannelPyramid, LevelSizesOfAVgaFrame) {
    const cv::Mat image = random_frame(640, 480, 1);
    PedestrianDetector detector;
    const std::vector<float> scales = detector.compute_scales(8, 32, 64, 640, 480);
    PyramidOwner pyramid;
    pyramid.levels = detector.build_channel_pyramid(image, 7, 8, 32, 64, 4);
    ASSERT_EQ(pyramid.levels.size(), 24u);
    for (int32_t i = 0; i < 24; ++i) {
        const float sw = 640.0f * scales[i], sh = 480.0f * scales[i];
        int32_t rows, cols;
        // A computed level truncates twice, first to the size of the resized frame and then to
        // whole blocks; an approximated one truncates once, after the division. Level 8 has scale
        // 0.5, so 240 / 4 = 60 rows and 320 / 4 = 80 columns.
        if (i % 8 == 0) {
            rows = static_cast<int32_t>(sh) / 4;
            cols = static_cast<int32_t>(sw) / 4;
        } else {
            rows = static_cast<int32_t>(sh / 4.0f);
            cols = static_cast<int32_t>(sw / 4.0f);
        }
        for (int32_t c = 0; c < pyramid.levels[i]->count; ++c) {
            EXPECT_EQ(pyramid.levels[i]->matrices[c]->rows, rows) << "level " << i;
            EXPECT_EQ(pyramid.levels[i]->matrices[c]->cols, cols) << "level " << i;
        }
    }
    // Written-out sizes that do not pass through the formulas above. Level 1 has 480 * 0.917004 /
    // 4 = 110.04, so 110 rows.
    EXPECT_EQ(pyramid.levels[0]->matrices[0]->rows, 120);
    EXPECT_EQ(pyramid.levels[0]->matrices[0]->cols, 160);
    EXPECT_EQ(pyramid.levels[1]->matrices[0]->rows, 110);
    EXPECT_EQ(pyramid.levels[8]->matrices[0]->rows, 60);
    EXPECT_EQ(pyramid.levels[8]->matrices[0]->cols, 80);
}

// One column or one row too few is enough, and the result is an empty pyramid, which leaves
// nothing to free.
TEST(ChannelPyramid, FrameSmallerThanTheWindowGivesNoLevels) {
    PedestrianDetector detector;
    ChannelPyramid narrow = detector.build_channel_pyramid(random_frame(31, 64, 2), 7, 8, 32, 64, 4);
    EXPECT_TRUE(narrow.empty());
    ChannelPyramid low = detector.build_channel_pyramid(random_frame(32, 63, 2), 7, 8, 32, 64, 4);
    EXPECT_TRUE(low.empty());
}

TEST(ChannelPyramid, ASubMatrixViewGivesTheSameLevelsAsItsCopy) {
    const cv::Mat big = random_frame(150, 200, 9);
    // Rows of the view are a full row of the 150-column frame apart, though only 101 columns
    // belong to it. Code that took the rows as packed would read pixels outside the view.
    const cv::Mat view = big(cv::Rect(13, 7, 101, 170));
    PedestrianDetector detector;
    PyramidOwner from_view, from_copy;
    from_view.levels = detector.build_channel_pyramid(view, 7, 8, 32, 64, 4);
    // clone packs the rows, so both pyramids see equal pixels in different memory layouts.
    from_copy.levels = detector.build_channel_pyramid(view.clone(), 7, 8, 32, 64, 4);
    ASSERT_EQ(from_view.levels.size(), from_copy.levels.size());
    for (size_t i = 0; i < from_view.levels.size(); ++i)
        EXPECT_TRUE(same_stack(*from_view.levels[i], *from_copy.levels[i])) << "level " << i;
}

}  // namespace

namespace {

// All settings but the padding are the detector's defaults, and the padding passes through
// pyramid_settings, which limits it.
PyramidSettings padded_settings(LevelPadding padding) {
    PedestrianDetector d;
    d.level_padding = padding;
    return d.pyramid_settings();
}

}  // namespace

// Padding keeps every level of the plain plan and goes on to the coarser
// scales at which the padded level still holds the 8 x 16 cell window.
TEST(ChannelPyramid, PaddingAddsTheCoarserLevelsThatStillHoldTheWindow) {
    struct Case {
        const char* why;
        int32_t width, height;
        LevelPadding padding;
    };
    const Case cases[] = {{"vga, rows and columns", 640, 480, {2, 4}},
                          {"odd frame, rows only", 333, 251, {0, 3}},
                          {"the most padding", 203, 149, {7, 15}},
                          {"a frame smaller than the window", 24, 40, {4, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<PyramidLevel> plain = plan_pyramid(c.width, c.height, padded_settings({}));
        const std::vector<PyramidLevel> padded = plan_pyramid(c.width, c.height, padded_settings(c.padding));
        ASSERT_GT(padded.size(), plain.size());
        for (size_t i = 0; i < padded.size(); ++i) {
            const PyramidLevel& level = padded[i];
            EXPECT_TRUE(same_bits(level.scale, documented_scale(static_cast<int32_t>(i), 8))) << i;
            EXPECT_EQ(level.computed, i % 8 == 0) << i;
            // The sizes in the plan leave the padding out, so levels that both plans share must
            // agree in size and in reference.
            if (i < plain.size()) {
                EXPECT_EQ(level.rows, plain[i].rows) << i;
                EXPECT_EQ(level.cols, plain[i].cols) << i;
                EXPECT_EQ(level.reference, plain[i].reference) << i;
            }
            // A floor of its own: with padding 7 and 15 the window conditions would hold even for
            // an empty level, since 0 + 30 is at least 16 and 0 + 14 at least 8.
            EXPECT_GE(level.rows, 2) << i;
            EXPECT_GE(level.cols, 2) << i;
            EXPECT_GE(level.rows + 2 * c.padding.cells_y, 16) << i;
            EXPECT_GE(level.cols + 2 * c.padding.cells_x, 8) << i;
        }
        // The next scale would no longer hold the window (or be too small).
        const auto n = static_cast<int32_t>(padded.size());
        // For 640 x 480 with padding 2 and 4 the plan has 32 levels. Level 31 has 8.18 and so 8
        // rows, and 8 + 8 just reaches 16; at scale 1/16 there would be 7 rows, and 7 + 8 = 15
        // falls short.
        const float s = documented_scale(n, 8);
        const int32_t rows = static_cast<int32_t>(static_cast<float>(c.height) * s / 4.0f);
        const int32_t cols = static_cast<int32_t>(static_cast<float>(c.width) * s / 4.0f);
        EXPECT_TRUE(rows < 2 || cols < 2 || rows + 2 * c.padding.cells_y < 16 || cols + 2 * c.padding.cells_x < 8);
    }
}

// Each side is limited to one cell less than the 8 x 16 window, because with a full window of
// padding a window could lie wholly outside the level. Negative values become 0.
TEST(ChannelPyramid, PaddingBeyondTheWindowIsTakenAsTheMost) {
    const PyramidSettings settings = padded_settings({100, -3});
    EXPECT_EQ(settings.padding.cells_x, 7);
    EXPECT_EQ(settings.padding.cells_y, 0);
}
