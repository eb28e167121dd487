// Training windows of padded detection: a window reaching past the frame is
// cut with exactly the cells detection scans in the padded level, and
// background windows are drawn from the padding too.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "detector/level_buffer.h"
#include "detector/pedestrian_detector.h"
#include "tests/channels/test_frames.h"
#include "train/random_source.h"
#include "train/sample_windows.h"
#include "train/window_features.h"

using namespace zelnor;

namespace {

// At scale 1 every window of the padded level 0, in the padding or not, cut
// by the trainer, equals the window's cells in detection's level buffer.
TEST(PaddedWindows, TrainersCutEqualsTheCellsDetectionScans) {
    // Odd sizes: pixels past the last whole cell on the right and at the bottom.
    const cv::Mat frame = zelnor_test::random_frame(203, 149, 17);
    PedestrianDetector detector;
    detector.level_padding = {3, 6};
    ChannelPyramid pyramid = detector.build_channel_pyramid(frame, detector.approximated_scales,
                                                            detector.scales_per_octave, detector.window_width,
                                                            detector.window_height, detector.shrink);
    const LevelBuffer level = make_level_buffer(*pyramid[0], LevelCells::floats, detector.level_padding);
    ASSERT_EQ(level.cols, 50 + 6);
    ASSERT_EQ(level.rows, 37 + 12);
    struct Case {
        const char* why;
        int32_t x, y;  // the window's first cell in the padded level
    };
    const Case cases[] = {
        {"top left corner of the padding", 0, 0},
        {"bottom right corner of the padding", level.cols - 8, level.rows - 16},
        {"left edge, half in the padding", 2, 10},
        {"below the frame's bottom", 20, level.rows - 16},
        {"flush with the frame's right edge", level.cols - 3 - 8, 12},
        {"just inside the top edge", 11, 6},
        {"inside with its margin", 20, 15},
    };
    const int32_t features = window_feature_count(detector);
    std::vector<float> cut(static_cast<size_t>(features));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const WindowPlacement window{1.0, 4.0 * (c.x - 3), 4.0 * (c.y - 6), false};
        compute_window_features(detector, frame, window, cut.data());
        for (int32_t ch = 0; ch < 10; ++ch)
            for (int32_t i = 0; i < 8; ++i)
                for (int32_t j = 0; j < 16; ++j) {
                    const float scanned =
                        level.cell_floats[(static_cast<size_t>(ch) * level.cols + c.x + i) * level.rows + c.y + j];
                    ASSERT_EQ(cut[static_cast<size_t>((ch * 8 + i) * 16 + j)], scanned) << ch << " " << i << " " << j;
                }
    }
    free_channel_pyramid(pyramid);
}

// A mirrored window past the left edge is the window past the right edge
// of the mirrored frame.
TEST(PaddedWindows, MirroredEdgeWindowIsTheMirrorFramesWindow) {
    const cv::Mat frame = zelnor_test::random_frame(200, 148, 23);
    cv::Mat mirror;
    cv::flip(frame, mirror, 1);
    PedestrianDetector detector;
    detector.level_padding = {4, 4};
    const int32_t features = window_feature_count(detector);
    std::vector<float> mirrored(static_cast<size_t>(features));
    std::vector<float> plain(static_cast<size_t>(features));
    compute_window_features(detector, frame, WindowPlacement{1.0, -12.0, 20.0, true}, mirrored.data());
    compute_window_features(detector, mirror, WindowPlacement{1.0, 200.0 + 12.0 - 32.0, 20.0, false}, plain.data());
    // The colour channels and the magnitude do not depend on the direction.
    for (int32_t f = 0; f < 4 * 8 * 16; ++f) ASSERT_EQ(mirrored[f], plain[f]) << f;
}

TEST(PaddedWindows, BackgroundWindowsAreDrawnFromThePaddingToo) {
    PedestrianDetector detector;
    detector.level_padding = {2, 4};
    const TrainingImage image{"frame.png", 0, {}, {}};
    RandomSource random(5);
    const std::vector<WindowPlacement> windows =
        random_background_windows(detector, image, 320, 240, 400, 0.3, random);
    ASSERT_EQ(windows.size(), 400u);
    bool in_padding = false;
    for (const WindowPlacement& w : windows) {
        // The window's first cell lies inside the padded level.
        EXPECT_GE(w.left / w.scale, -8.0 / w.scale - 1e-9);
        EXPECT_GE(w.top, -16.0);
        in_padding = in_padding || w.left < 0.0 || w.top < 0.0;
    }
    EXPECT_TRUE(in_padding);
}

}  // namespace
