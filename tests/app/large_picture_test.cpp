// Frames much larger than the picture control: the boxes stay visible on
// the shrunk picture while the frame keeps its own drawing, and frames
// beyond what the display image holds are drawn scaled.
#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/resource.h"
#include "detector/model.h"
#include "output/box_overlay.h"
#include "zelnor_dialog_fixture.h"

namespace {

int CountYellow(const QImage& picture) {
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            count += qRed(p) > 220 && qGreen(p) > 220 && qBlue(p) < 40;
        }
    }
    return count;
}

TEST_F(ZelnorDialogTest, BoxesStayVisibleOnAPictureShrunkManyTimes) {
    // A dark scene with one bright patch: a few boxes around it.
    const std::string image = Temp("patch.png");
    cv::Mat scene(1800, 2400, CV_8UC3, cv::Scalar::all(0));
    scene(cv::Rect(800, 600, 48, 48)).setTo(cv::Scalar::all(255));
    ASSERT_TRUE(cv::imwrite(image, scene));
    LoadModel(Model("bright_cell.model"));
    LoadInput(image);
    ASSERT_EQ(CountYellow(PictureImage()), 0);
    Click(IDC_PED_DETECTION);

    // The frame holds the boxes drawn as always (2-pixel lines in frame pixels).
    zelnor::PedestrianDetector detector;
    ASSERT_TRUE(detector.load_model(Model("bright_cell.model").c_str()));
    detector.apply_tuning(0, 0);
    detector.level_padding = zelnor::Model::declared_run_settings(Model("bright_cell.model")).padding;  // as the dialog detects
    cv::Mat expected = cv::imread(image);
    const std::vector<zelnor::DetectionBox> boxes = detector.detect(expected);
    ASSERT_FALSE(boxes.empty());
    for (const zelnor::DetectionBox& box : boxes) zelnor::draw_box_overlay(expected, box);
    EXPECT_EQ(cv::norm(dlg.m_pFrame, expected, cv::NORM_L1), 0);

    // On screen, 6.7 times smaller, the lines stay full yellow: at least the
    // largest box's outline in picture pixels (the frame's own lines, shrunk,
    // leave next to none).
    const int yellow = CountYellow(PictureImage());
    const zelnor::DetectionBox& largest = *std::max_element(
        boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.width < b.width; });
    EXPECT_GT(yellow, 2 * (largest.width + largest.height) * 356 / 2400) << "boxes on " << boxes.size();
}

TEST_F(ZelnorDialogTest, ImagesBeyondTheDisplayImageSizeAreDrawnScaled) {
    struct Case {
        int width;
        int height;
    } cases[] = {{10000, 40}, {40, 10000}, {12000, 200}};
    int painted = 0;
    for (const Case& c : cases) {
        const std::string image = Temp("wide.png");
        ASSERT_TRUE(cv::imwrite(image, cv::Mat(c.height, c.width, CV_8UC3, cv::Scalar(255, 0, 0))));
        LoadInput(WriteNoiseImage("noise.png"));
        LoadInput(image);
        painted += 2;
        EXPECT_EQ(Picture()->paint_count(), painted) << c.width << "x" << c.height;
        EXPECT_EQ(PictureImage().pixel(178, 134), qRgb(0, 0, 255)) << c.width << "x" << c.height;
    }
}

}  // namespace
