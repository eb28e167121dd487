#include "tools/input_source.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tools/decoder_quiet.h"

namespace zelnor {

bool open_input(const std::string& path, InputSource& source, std::string& problem) {
    // Only existing regular files: the video layer would otherwise read a
    // name as a stream pipeline, an image-sequence pattern or a device.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = S_ISDIR(info.st_mode) ? "is a folder" : "is not a regular file";
        return false;
    }
    const int readable = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (readable < 0) {
        problem = std::strerror(errno);
        return false;
    }
    ::close(readable);
    const DecoderMessagesQuieted quiet;
    source.image = cv::imread(path, cv::IMREAD_COLOR);
    source.cut_image_format = truncated_image_format(path);
    if (!source.image.empty()) {
        source.kind = InputKind::image;
        return true;
    }
    // A JPEG or PNG file cut so early that nothing of it decodes.
    if (source.cut_image_format != ImageFormat::other) {
        problem = std::string("the ") + (source.cut_image_format == ImageFormat::png ? "PNG" : "JPEG") +
                  " file is cut short and could not be decoded";
        return false;
    }
    problem = "neither an image nor a video with frames";
    // The file decoder only, as the desktop application opens video files.
    if (!source.video.open(path, cv::CAP_FFMPEG) || !source.video.isOpened()) return false;
    if (!source.video.grab() || !source.video.retrieve(source.first_frame) ||
        source.first_frame.empty()) {
        return false;
    }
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

void quiet_image_library_logs() {
    if (std::getenv("OPENCV_LOG_LEVEL") == nullptr) {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    }
    // Read when the video layer first starts its decoder library; -8 is its "quiet".
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
}

}  // namespace zelnor
