#pragma once
// Fixtures of the zelnor-detect tests: small frames with a bright upright
// figure that the hand-written model bright_centre.txt accepts, a tiny MJPG
// video of such frames, and the result lines the library itself gives for an
// image or a video file, computed in-process for comparison.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "detector/detection_box.h"

// Path of a model fixture in tests/tools/data.
std::string model_fixture(const std::string& name);

// 64 x 128 dark frame with a bright figure whose left edge is at column x
// (x < 0: no figure, the frame finds nothing).
cv::Mat figure_frame(int x);

// Writes an image (format from the extension); true on success.
bool write_image(const std::string& path, const cv::Mat& image);
// Writes an MJPG video of the frames at 10 frames per second.
bool write_video(const std::string& path, const std::vector<cv::Mat>& frames);

struct ExpectedBoxes {
    int frame_number = -1;  // -1 for a still image
    std::vector<zelnor::DetectionBox> boxes;
};

// The boxes detect() gives per image or video frame with the tuning applied,
// reading the file as zelnor-detect does (image first, then video).
std::vector<ExpectedBoxes> library_boxes(const std::string& model, float threshold,
                                         float offset, const std::string& input);

// The result file those boxes make: one format_result_line per box.
std::string result_text(const std::vector<ExpectedBoxes>& frames);
