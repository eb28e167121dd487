#include "tools/input_source.h"

#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

bool open_input(const std::string& path, InputSource& source) {
    source.image = cv::imread(path, cv::IMREAD_COLOR);
    if (!source.image.empty()) {
        source.kind = InputKind::image;
        return true;
    }
    if (!source.video.open(path) || !source.video.isOpened()) return false;
    source.kind = InputKind::video;
    const double count = source.video.get(cv::CAP_PROP_FRAME_COUNT);
    source.frame_total = std::isfinite(count) && count >= 1 && count < 2e9 ? static_cast<int>(count) : 0;
    const double fps = source.video.get(cv::CAP_PROP_FPS);
    source.frames_per_second = std::isfinite(fps) && fps > 0 ? fps : 0.0;
    return true;
}

cv::Mat as_bgr_frame(const cv::Mat& frame) {
    if (frame.type() == CV_8UC3) return frame;
    cv::Mat eight_bit = frame;
    if (frame.depth() != CV_8U) frame.convertTo(eight_bit, CV_8U);
    cv::Mat bgr;
    if (eight_bit.channels() == 1) {
        cv::cvtColor(eight_bit, bgr, cv::COLOR_GRAY2BGR);
    } else if (eight_bit.channels() == 4) {
        cv::cvtColor(eight_bit, bgr, cv::COLOR_BGRA2BGR);
    } else {
        bgr = eight_bit;
    }
    return bgr;
}
