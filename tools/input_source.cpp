/*
 * Turns an opened decoder or decoded picture into the fields of an InputSource. open_input takes
 * the media layer's verdict on a path: a video is moved into the source and goes to
 * read_first_frame, everything else goes to take_still_image, which accepts an image or passes on
 * the refusal. The live openers end in the same two functions. as_bgr_frame then normalises
 * decoded frames.
 */
#include "tools/input_source.h"

#include <cmath>
#include <cstdlib>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>

#include "media/decoder_quiet.h"
#include "media/media_file.h"
#include "tools/stream_relay.h"

namespace zelnor {

InputSource::InputSource() = default;

// Members are destroyed in reverse order of declaration, which would end the relay before the
// video, hence the explicit resets.
InputSource::~InputSource() {
    // The decoder first, so that a relay feeding it is not waited for.
    video.reset();
    relay.reset();
}

bool read_first_frame(InputSource& source, std::string& problem) {
    // Set up front so that the plain false return below carries it. The text stays after a success
    // too, so only the return value tells the outcome.
    problem = "the video gave no frame";
    try {
        const DecoderMessagesQuieted quiet;
        if (!source.video->grab() || !source.video->retrieve(source.first_frame) || source.first_frame.empty()) {
            return false;
        }
    } catch (const std::exception& e) {
        problem = std::string("the video decoder failed (") + e.what() + ")";
        return false;
    }
    source.kind = InputKind::video;
    const double count = source.video->get(cv::CAP_PROP_FRAME_COUNT);
    // The bounds keep the cast within int: 250.0 gives 250, while NaN, -1, 0.5 or 3e9 give 0.
    source.frame_total = std::isfinite(count) && count >= 1 && count < 2e9 ? static_cast<int>(count) : 0;
    const double fps = source.video->get(cv::CAP_PROP_FPS);
    // Streams may report their time base as the rate.
    const bool plausible = source.live == LiveKind::none || fps < 1000;
    // A live source reporting 90000 gets 0.0, unknown, while a file reporting the same keeps it.
    source.frames_per_second = std::isfinite(fps) && fps > 0 && plausible ? fps : 0.0;
    return true;
}

bool take_still_image(const MediaFile& media, InputSource& source, std::string& problem) {
    if (media.kind != MediaKind::image) {
        problem = media.problem;
        return false;
    }
    source.kind = InputKind::image;
    source.image = media.image;
    source.cut_image_format = media.cut_format;
    source.corrupt_data = media.corrupt_data;
    return true;
}

bool open_input(const std::string& path, InputSource& source, std::string& problem) {
    MediaFile media = open_media_file(path);
    if (media.kind != MediaKind::video) return take_still_image(media, source, problem);
    source.video = std::move(media.video);
    return read_first_frame(source, problem);
}

cv::Mat as_bgr_frame(const cv::Mat& frame) {
    // The returned Mat shares its pixels with the argument here, so drawing on the result also
    // changes the frame passed in.
    if (frame.type() == CV_8UC3) return frame;
    cv::Mat eight_bit = frame;
    // convertTo without a factor saturates and does not scale: a 16-bit sample of 1000 becomes
    // 255, one of 200 stays 200.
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
    // A value the user has set wins in both cases: the log level is left alone here, and the final
    // 0 of setenv keeps an existing variable.
    if (std::getenv("OPENCV_LOG_LEVEL") == nullptr) {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    }
    // Read when the video layer first starts its decoder library; -8 is its "quiet".
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
}

}  // namespace zelnor
