// Label placement: a label keeps the place it asks for when that is free and
// inside the image, is moved inside otherwise, slides to the nearest free
// place past another label, and never covers one, even in a crowded image.
#include <gtest/gtest.h>

#include "output/label_placement.h"

using zelnor::LabelPlacement;

namespace {

TEST(LabelPlacement, FreePlacesInsideOrMovedInside) {
    const struct {
        const char* reason;
        cv::Rect wanted;
        cv::Rect placed;
    } cases[] = {
        {"free and inside: kept", {10, 20, 50, 14}, {10, 20, 50, 14}},
        {"above the top", {10, -9, 50, 14}, {10, 0, 50, 14}},
        {"left of the image", {-30, 20, 50, 14}, {0, 20, 50, 14}},
        {"past the right and bottom", {180, 95, 50, 14}, {150, 86, 50, 14}},
    };
    for (const auto& c : cases) {
        LabelPlacement places({200, 100});
        EXPECT_EQ(places.place(c.wanted), c.placed) << c.reason;
    }
}

TEST(LabelPlacement, SlidesToTheNearestFreePlace) {
    LabelPlacement places({200, 100});
    ASSERT_EQ(places.place({50, 40, 50, 14}), cv::Rect(50, 40, 50, 14));
    // Asked for a place 4 pixels right and 2 down of the first: the nearest
    // free place on the grid of 4-pixel steps is 12 pixels further down or
    // 12 up; below the one in its way comes first in the search.
    const std::optional<cv::Rect> second = places.place({54, 42, 50, 14});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ((*second & cv::Rect(50, 40, 50, 14)).area(), 0);
    EXPECT_EQ(second->x, 54);
    EXPECT_EQ(std::abs(second->y - 42), 12) << second->y;
}

TEST(LabelPlacement, CrowdedImageLabelsNeverOverlapOrLeaveIt) {
    LabelPlacement places({120, 60});
    int placed = 0;
    for (int i = 0; i < 40; ++i) {
        if (places.place({30 + i % 3, 20 + i % 5, 30, 10})) ++placed;
    }
    const std::vector<cv::Rect>& rects = places.placed();
    EXPECT_EQ(static_cast<int>(rects.size()), placed);
    EXPECT_GE(placed, 12) << "24 labels of 30x10 tile the 120x60 image; the grid search finds half";
    EXPECT_LT(placed, 40) << "not all 40 fit";
    for (size_t a = 0; a < rects.size(); ++a) {
        EXPECT_EQ(rects[a] & cv::Rect(0, 0, 120, 60), rects[a]) << "inside the image";
        for (size_t b = a + 1; b < rects.size(); ++b) EXPECT_EQ((rects[a] & rects[b]).area(), 0);
    }
}

// A label whose nearest free place lies further than its width plus twice
// its height is left out rather than put where it no longer tells which box
// it belongs to.
TEST(LabelPlacement, NoFreePlaceNearByLeavesTheLabelOut) {
    LabelPlacement places({400, 100});
    ASSERT_TRUE(places.place({0, 0, 110, 100}).has_value());  // the left part of the image taken
    EXPECT_FALSE(places.place({0, 0, 10, 10}).has_value()) << "the nearest free place is 110 px away";
    EXPECT_TRUE(places.place({80, 0, 10, 10}).has_value()) << "30 px away: within 10 + 2 * 10";
}

TEST(LabelPlacement, LabelLargerThanTheImageIsRefused) {
    LabelPlacement places({40, 20});
    EXPECT_FALSE(places.place({0, 0, 41, 10}).has_value());
    EXPECT_FALSE(places.place({0, 0, 10, 21}).has_value());
    EXPECT_TRUE(places.placed().empty());
}

}  // namespace
