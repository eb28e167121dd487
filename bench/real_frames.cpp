/*
 * Turns input paths into decoded frames held in memory, and brings frames to a common size when
 * asked. Each path is tried as an image first and then as a video, and a short description for the
 * report grows along with the frame list.
 */
#include "real_frames.h"

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

std::string file_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Decodes the whole video before choosing, because the spacing of the chosen frames depends on how
// many there are. All decoded frames are in memory at once, so a long video is costly.
bool read_video_frames(const std::string& path, int wanted, std::vector<cv::Mat>& out) {
    cv::VideoCapture capture(path);
    if (!capture.isOpened()) return false;
    std::vector<cv::Mat> all;
    cv::Mat frame;
    while (capture.read(frame)) {
        // The clone gives each stored frame its own pixels; read() may write the next frame into
        // the same buffer. Frames that are not 8-bit with three channels are skipped.
        if (frame.type() == CV_8UC3) all.push_back(frame.clone());
    }
    if (all.empty()) return false;
    // At least one frame and at most all of them: 4 wanted out of 10 gives frames 0, 2, 5 and 7.
    const size_t count = std::min(all.size(), static_cast<size_t>(std::max(wanted, 1)));
    // Frame k of count sits at k * size / count: spread over the whole video.
    for (size_t k = 0; k < count; ++k) out.push_back(all[k * all.size() / count]);
    return true;
}

}  // namespace

RealFrames load_real_frames(const std::vector<std::string>& inputs, int video_frames, std::string& error) {
    RealFrames result;
    for (const std::string& input : inputs) {
        cv::Mat image = cv::imread(input, cv::IMREAD_COLOR);
        if (!image.empty()) {
            result.frames.push_back(image);
            result.description += (result.description.empty() ? "" : ", ") + file_name(input);
            continue;
        }
        const size_t before = result.frames.size();
        if (!read_video_frames(input, video_frames, result.frames)) {
            error = "cannot read " + input + " as an image or a video";
            // One unreadable input discards the frames already loaded from the others.
            return {};
        }
        result.description += (result.description.empty() ? "" : ", ") +
                              std::to_string(result.frames.size() - before) + " frames of " + file_name(input);
    }
    return result;
}

std::vector<cv::Mat> resized_frames(const std::vector<cv::Mat>& frames, int width, int height) {
    std::vector<cv::Mat> out;
    out.reserve(frames.size());
    for (const cv::Mat& frame : frames) {
        if (frame.cols == width && frame.rows == height) {
            // A frame that already has the size is not copied: the new Mat shares its pixels with
            // the source.
            out.push_back(frame);
            continue;
        }
        cv::Mat resized;
        cv::resize(frame, resized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
        out.push_back(resized);
    }
    return out;
}

std::string size_label(const std::vector<cv::Mat>& frames) {
    std::string label;
    for (const cv::Mat& f : frames) {
        const std::string s = std::to_string(f.cols) + "x" + std::to_string(f.rows);
        if (label.find(s) == std::string::npos) label += (label.empty() ? "" : ",") + s;
    }
    return label;
}
