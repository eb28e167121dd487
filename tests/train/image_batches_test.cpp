// Reading training images in batches: video frames by their grab() index,
// still images, and clear errors for frames and files that do not exist.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "tests/eval/temp_folder.h"
#include "train/image_batches.h"

using namespace zelnor;

namespace {

// A video whose frame k is uniformly grey at level 40 * k + 20.
std::string write_video(const TempFolder& folder) {
    const std::string path = folder.path() + "/clip.avi";
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10.0, cv::Size(64, 48));
    for (int k = 0; k < 5; ++k) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(40 * k + 20)));
    return path;
}

TEST(ImageBatchesTest, ReadsTheRequestedFramesInOrder) {
    TempFolder folder;
    const std::string video = write_video(folder);
    const std::string still = folder.path() + "/still.png";
    cv::imwrite(still, cv::Mat(30, 20, CV_8UC3, cv::Scalar(1, 2, 3)));
    // Frame 4 before frame 1 of a second run over the same video would need
    // a reopen; the list order (sorted) never asks for it.
    const std::vector<TrainingImage> images = {
        {video, 1, {}, {}}, {video, 3, {}, {}}, {video, 4, {}, {}}, {still, 0, {}, {}}};
    std::vector<double> greys;
    std::vector<size_t> firsts;
    std::string error;
    ASSERT_TRUE(for_each_image_batch(images, 2, [&](size_t first, const std::vector<cv::Mat>& frames) {
        firsts.push_back(first);
        for (const cv::Mat& frame : frames) greys.push_back(cv::mean(frame)[1]);
    }, error)) << error;
    EXPECT_EQ(firsts, (std::vector<size_t>{0, 2}));
    ASSERT_EQ(greys.size(), 4u);
    EXPECT_NEAR(greys[0], 60.0, 3.0);
    EXPECT_NEAR(greys[1], 140.0, 3.0);
    EXPECT_NEAR(greys[2], 180.0, 3.0);
    EXPECT_DOUBLE_EQ(greys[3], 2.0);
}

TEST(ImageBatchesTest, ReportsWhatCannotBeRead) {
    TempFolder folder;
    const std::string video = write_video(folder);
    struct Case {
        const char* why;
        TrainingImage image;
        const char* message;
    };
    const Case cases[] = {
        {"frame past the end of the video", {video, 9, {}, {}}, "ends before frame 9"},
        {"file that does not exist", {folder.path() + "/missing.avi", 0, {}, {}}, "missing.avi: no such file"},
        {"still image asked for a later frame", {folder.path() + "/still.png", 2, {}, {}}, "only frame 0"},
    };
    cv::imwrite(folder.path() + "/still.png", cv::Mat(30, 20, CV_8UC3, cv::Scalar::all(9)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        EXPECT_FALSE(for_each_image_batch({c.image}, 4, [](size_t, const std::vector<cv::Mat>&) {}, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
