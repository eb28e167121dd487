// Brightness jitter of the positive copies: drawn only when asked for, within
// its range, and applied to the window's pixels before the channels.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <vector>

#include "detector/pedestrian_detector.h"
#include "synthetic_scenes.h"
#include "train/sample_windows.h"
#include "train/window_features.h"

using namespace zelnor;

namespace {

// Two annotated people go through positive_windows, which turns them into window placements, and a
// placement with its brightness then goes through compute_window_features. The first test compares
// placements drawn with and without brightness jitter from equally seeded random sources; the
// second compares a brightened window with the same window of a brightened frame.
TrainingImage two_people() {
    TrainingImage image;
    image.people = {EvalBox{20, 10, 41, 100}, EvalBox{90, 30, 30, 75}};
    image.occupied = image.people;
    return image;
}

TEST(PositiveJitterTest, BrightnessIsDrawnOnlyWhenAskedForAndStaysInItsRange) {
    const WindowShape shape;
    PositiveJitter plain;
    plain.per_person = 3;
    PositiveJitter bright = plain;
    bright.brightness_octaves = 0.5;
    // Both sources start from the same seed, so differences between the two lists come from the
    // brightness setting alone.
    RandomSource a(7);
    RandomSource b(7);
    const std::vector<WindowPlacement> without = positive_windows(two_people(), shape, plain, a);
    const std::vector<WindowPlacement> with = positive_windows(two_people(), shape, bright, b);
    ASSERT_EQ(without.size(), 10u);  // per person: plain, mirrored, three copies
    ASSERT_EQ(with.size(), without.size());
    // The first copy of the first person is placed by the same draws either way.
    EXPECT_DOUBLE_EQ(with[2].left, without[2].left);
    EXPECT_DOUBLE_EQ(with[2].scale, without[2].scale);
    bool varied = false;
    for (size_t k = 0; k < with.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(without[k].brightness, 1.0);
        // Windows come in groups of five per person: 0 plain, 1 mirrored, 2 to 4 copies. For k =
        // 7, 7 % 5 = 2 is the second person's first copy.
        const bool copy = k % 5 >= 2;
        if (!copy) {
            EXPECT_DOUBLE_EQ(with[k].brightness, 1.0);
        }
        // Half an octave either way allows factors from about 0.71 to 1.41.
        EXPECT_LE(std::fabs(std::log2(with[k].brightness)), 0.5);
        varied = varied || (copy && with[k].brightness != 1.0);
    }
    EXPECT_TRUE(varied);
}

TEST(PositiveJitterTest, BrightnessScalesThePixelsTheCellsAreComputedFrom) {
    const PedestrianDetector detector;
    const cv::Mat frame = zelnor_test::noise_frame(96, 160, 3);
    cv::Mat doubled;
    // The type -1 keeps the frame's pixel type, so doubled values are rounded and saturated in
    // that type.
    frame.convertTo(doubled, -1, 2.0);
    WindowPlacement window{1.0, 16, 20, false};
    const int32_t count = window_feature_count(detector);
    std::vector<float> of_doubled(static_cast<size_t>(count));
    std::vector<float> brightened(static_cast<size_t>(count));
    std::vector<float> plain(static_cast<size_t>(count));
    compute_window_features(detector, doubled, window, of_doubled.data());
    compute_window_features(detector, frame, window, plain.data());
    window.brightness = 2.0;
    compute_window_features(detector, frame, window, brightened.data());
    EXPECT_EQ(brightened, of_doubled);
    // Shows that the brightness had an effect on the features at all.
    EXPECT_NE(brightened, plain);
}

}  // namespace
