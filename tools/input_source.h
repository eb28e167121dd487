#pragma once
// Opens one input of zelnor-detect the way the desktop run does: first as a
// still image (cv::imread, IMREAD_COLOR), and only if that fails as a video
// file (cv::VideoCapture). A file that loads as an image is always a still
// image.
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

enum class InputKind { image, video };

struct InputSource {
    InputKind kind = InputKind::image;
    cv::Mat image;            // the still image, 8-bit BGR
    cv::VideoCapture video;   // the open video
    int frame_total = 0;      // frames the video reports, 0 when unknown
    double frames_per_second = 0.0;  // as the video reports it, 0 when unknown
};

// False when the path is neither a readable image nor an openable video.
bool open_input(const std::string& path, InputSource& source);

// The frame as 8-bit BGR: unchanged when it already is, else converted
// (grey or BGRA video frames).
cv::Mat as_bgr_frame(const cv::Mat& frame);
