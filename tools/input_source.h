#pragma once
// Opens one input of zelnor-detect. A file is opened as the desktop
// application opens it (media/media_file.h: a still image or a video by its
// content, anything else refused); a video counts as readable only once its
// first frame has been grabbed and retrieved, and that frame is kept for
// the caller. Live inputs (cameras, streams, FIFOs, standard input) are
// opened by tools/live_input.h into the same structure.
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "media/image_completeness.h"

namespace zelnor {

class StreamRelay;
struct MediaFile;

enum class InputKind { image, video };

// A live input (tools/live_input.h), or none for a file.
enum class LiveKind { none, camera, network, pipe };

struct InputSource {
    InputSource();
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;
    ~InputSource();

    InputKind kind = InputKind::image;
    cv::Mat image;                            // the still image, 8-bit BGR
    std::unique_ptr<cv::VideoCapture> video;  // the open video, positioned after its first frame
    cv::Mat first_frame;                      // frame 1 of the video
    int frame_total = 0;                      // frames the video reports, 0 when unknown
    double frames_per_second = 0.0;           // as the video reports it, 0 when unknown
    LiveKind live = LiveKind::none;
    // A still image from a JPEG or PNG file that was cut short (see
    // media/image_completeness.h), else ImageFormat::other.
    ImageFormat cut_image_format = ImageFormat::other;
    // The image decoder's words about corrupt data in a still image, or "".
    std::string corrupt_data;
    // Feeds a FIFO's or standard input's bytes to the video decoder, when
    // the input is one (tools/stream_relay.h).
    std::unique_ptr<StreamRelay> relay;
};

// False, with the reason in problem (the system's reason where there is
// one), when the path is not a readable regular file that holds an image or
// a video with at least one frame. The decoder libraries' own messages are
// kept off standard error meanwhile, and their failures become the problem.
bool open_input(const std::string& path, InputSource& source, std::string& problem);

// The decoded still image into source; false with the media's problem when
// it is none.
bool take_still_image(const MediaFile& media, InputSource& source, std::string& problem);

// The video's first frame read into source (its count and rate noted; a
// live input's kind set before); false with the reason in problem when
// there is none.
bool read_first_frame(InputSource& source, std::string& problem);

// The frame as 8-bit BGR: unchanged when it already is, else converted
// (grey or BGRA video frames).
cv::Mat as_bgr_frame(const cv::Mat& frame);

// Keeps the image library's own warnings about unreadable files off standard
// error (zelnor-detect reports those itself), unless the user asked for them
// through OpenCV's environment variables.
void quiet_image_library_logs();

}  // namespace zelnor
