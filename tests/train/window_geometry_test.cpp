// The window/box mapping must be the exact inverse of the one detect() uses,
// or positives would be cut where the detector never looks.
#include <gtest/gtest.h>

#include "detector/pedestrian_detector.h"
#include "train/window_geometry.h"

using namespace zelnor;

namespace {

const WindowShape kShape;  // 32 x 64 window, shrink 4, box 20.5 x 50

struct MappingCase {
    const char* why;
    WindowPlacement window;
    EvalBox box;
};

TEST(WindowGeometryTest, WindowsMapToTheBoxesDetectReports) {
    const MappingCase cases[] = {
        {"level scale 1, window at the origin: box at 7, 8", {1.0, 0, 0, false}, {7, 8, 20.5, 50}},
        {"level scale 1, window at 8, 12", {1.0, 8, 12, false}, {15, 20, 20.5, 50}},
        {"level scale 0.5 doubles offsets and size", {0.5, 8, 12, false}, {29, 39, 41, 100}},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.why);
        const EvalBox box = frame_box_of_window(c.window, kShape);
        EXPECT_DOUBLE_EQ(box.left, c.box.left);
        EXPECT_DOUBLE_EQ(box.top, c.box.top);
        EXPECT_DOUBLE_EQ(box.width, c.box.width);
        EXPECT_DOUBLE_EQ(box.height, c.box.height);
    }
}

TEST(WindowGeometryTest, WindowForBoxInvertsTheMapping) {
    const WindowPlacement windows[] = {{1.0, 0, 0, false}, {0.5, 8, 12, false}, {0.3125, -6.5, 100.25, false},
                                       {0.917, 40, 4, false}};
    for (const WindowPlacement& w : windows) {
        const WindowPlacement back = window_for_box(frame_box_of_window(w, kShape), kShape);
        EXPECT_NEAR(back.scale, w.scale, 1e-12);
        EXPECT_NEAR(back.left, w.left, 1e-9);
        EXPECT_NEAR(back.top, w.top, 1e-9);
    }
}

// A 64 x 128 window with box scale 2: the detector's mapping with offsets
// 12, 14 and a 41 x 100 box, inverted exactly.
TEST(WindowGeometryTest, BoxScaleTwoMapsAndInvertsLikeTheDetector) {
    PedestrianDetector detector;
    detector.window_width = 64;
    detector.window_height = 128;
    detector.box_scale = 2;
    const WindowShape shape = window_shape_of(detector);
    EXPECT_EQ(shape.cell_columns(), 16);
    EXPECT_EQ(shape.cell_rows(), 32);
    const EvalBox box = frame_box_of_window({1.0, 8, 12, false}, shape);
    EXPECT_DOUBLE_EQ(box.left, 21.0);
    EXPECT_DOUBLE_EQ(box.top, 27.0);
    EXPECT_DOUBLE_EQ(box.width, 41.0);
    EXPECT_DOUBLE_EQ(box.height, 100.0);
    const WindowPlacement w{0.3125, -6.5, 100.25, false};
    const WindowPlacement back = window_for_box(frame_box_of_window(w, shape), shape);
    EXPECT_NEAR(back.scale, w.scale, 1e-12);
    EXPECT_NEAR(back.left, w.left, 1e-9);
    EXPECT_NEAR(back.top, w.top, 1e-9);
}

TEST(WindowGeometryTest, OnlyTheCentreOfALooseBoxMatters) {
    // A box twice as wide as the detector's, same centre and height.
    const EvalBox tight{100, 50, 41, 100};
    const EvalBox loose{79.5, 50, 82, 100};
    const WindowPlacement a = window_for_box(tight, kShape);
    const WindowPlacement b = window_for_box(loose, kShape);
    EXPECT_DOUBLE_EQ(a.scale, 0.5);
    EXPECT_DOUBLE_EQ(a.left, b.left);
    EXPECT_DOUBLE_EQ(a.top, b.top);
}

}  // namespace
