#pragma once
// Opens one input of zelnor-detect the way the desktop run does: first as a
// still image (cv::imread, IMREAD_COLOR), and only if that fails as a video
// file (cv::VideoCapture with the FFmpeg file decoder). A file that loads as an image is always a still
// image. A video counts as readable only once its first frame has been
// grabbed and retrieved; that frame is kept for the caller.
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "tools/image_completeness.h"

namespace zelnor {

enum class InputKind { image, video };

struct InputSource {
    InputKind kind = InputKind::image;
    cv::Mat image;            // the still image, 8-bit BGR
    cv::VideoCapture video;   // the open video, positioned after its first frame
    cv::Mat first_frame;      // frame 1 of the video
    int frame_total = 0;      // frames the video reports, 0 when unknown
    double frames_per_second = 0.0;  // as the video reports it, 0 when unknown
    bool live = false;               // a camera, network stream or FIFO (tools/live_input.h)
    // A still image from a JPEG or PNG file that was cut short (see
    // tools/image_completeness.h), else ImageFormat::other.
    ImageFormat cut_image_format = ImageFormat::other;
};

// False, with the reason in problem (the system's reason where there is
// one), when the path is not a readable regular file that reads as an image
// or as a video with at least one frame. The decoder libraries' own
// messages are kept off standard error meanwhile.
bool open_input(const std::string& path, InputSource& source, std::string& problem);

// The frame as 8-bit BGR: unchanged when it already is, else converted
// (grey or BGRA video frames).
cv::Mat as_bgr_frame(const cv::Mat& frame);

// Keeps the image library's own warnings about unreadable files off standard
// error (zelnor-detect reports those itself), unless the user asked for them
// through OpenCV's environment variables.
void quiet_image_library_logs();

}  // namespace zelnor
