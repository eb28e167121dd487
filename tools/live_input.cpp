/*
 * Tells live inputs from ordinary paths by their spelling or file type, and opens them into an
 * InputSource. open_live_input reads the first frame before it marks the source as live video, so
 * a failed call leaves kind, live and the frame rate untouched.
 */
#include "tools/live_input.h"

#include <cctype>
#include <cmath>
#include <sys/stat.h>

#include "tools/decoder_quiet.h"

namespace zelnor {

bool is_stream_address(const std::string& input) {
    const size_t separator = input.find("://");
    if (separator == std::string::npos || separator == 0) return false;
    // The cast matters: a negative char passed to isalpha is undefined behaviour.
    if (std::isalpha(static_cast<unsigned char>(input[0])) == 0) return false;
    for (size_t i = 1; i < separator; ++i) {
        const unsigned char c = static_cast<unsigned char>(input[i]);
        if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool is_fifo(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a FIFO counts too; a path that cannot be examined
    // gives false.
    return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

std::string camera_input_name(int camera_index) { return "camera" + std::to_string(camera_index); }

bool open_live_input(const std::string& input, int camera_index, InputSource& source,
                     std::string& problem) {
    const DecoderMessagesQuieted quiet;
    const bool opened = camera_index >= 0 ? source.video.open(camera_index)
                                          : source.video.open(input, cv::CAP_FFMPEG);
    if (!opened || !source.video.isOpened()) {
        problem = camera_index >= 0 ? "the camera cannot be opened" : "the stream cannot be opened";
        return false;
    }
    if (!source.video.grab() || !source.video.retrieve(source.first_frame) ||
        source.first_frame.empty()) {
        problem = "it gave no frame";
        return false;
    }
    source.kind = InputKind::video;
    source.live = true;
    source.frame_total = 0;
    const double fps = source.video.get(cv::CAP_PROP_FPS);
    // Unlike for files, rates of 1000 and above also count as unknown: a reported 90000 is stored
    // as 0.0.
    source.frames_per_second = std::isfinite(fps) && fps > 0 && fps < 1000 ? fps : 0.0;
    return true;
}

}  // namespace zelnor
