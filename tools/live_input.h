#pragma once
// Live inputs of zelnor-detect: a camera (--camera N), a network stream
// (rtsp://, http://, any address with a scheme OpenCV's FFmpeg backend
// opens), a FIFO, or standard input ("-") when it is a pipe. They open as
// videos of unknown length whose frames are numbered from 1 as they arrive;
// Ctrl-C ends them normally (their results are kept), as does --max-frames.
//
// What a FIFO or a pipe carries is told by its first bytes, as for a file
// (media/media_signature.h): a still image is read whole and decoded as an
// image, a video is fed to the decoder by a relay (tools/stream_relay.h),
// anything else is refused. Standard input that is a regular file is read as
// that file. An address whose path ends in an image extension (.jpg, .png,
// ...; a query is ignored) is read as one still image, decoded from the
// served bytes exactly as the same file would be; a stream address that
// gives one frame and ends is refused by the run (tools/detect_run.h), as it
// is most likely an image under another name, whose boxes would differ from
// the image's when it is decoded as a video frame.
//
// A live input that delivers no frame for stall_seconds is stalled: opening
// it fails, or its video ends with stalled_since_last_frame() true.
#include <string>

#include "tools/input_source.h"

namespace zelnor {

// True for "scheme://..." (letters, digits, "+", "-", "." before "://").
bool is_stream_address(const std::string& input);

// True when the path names a FIFO (named pipe).
bool is_fifo(const std::string& path);

// True when the address's path ends in the extension of an image format.
bool address_names_an_image(const std::string& address);

// The name that stands for standard input.
inline constexpr const char* kStandardInput = "-";

// Opens a stream address, a FIFO or standard input, or camera camera_index
// (>= 0, then input is ignored); a video's first frame is grabbed and
// retrieved. False, with the reason in problem, when that fails.
bool open_live_input(const std::string& input, int camera_index, double stall_seconds, InputSource& source,
                     std::string& problem);

// Whether a live video that gave no further frame stopped because nothing
// arrived for the stall time (rather than ending), given the longer of its
// last two reads: a network read that runs out of time may still return
// the part of a frame it had, so the stall shows in the read before the
// failing one.
bool live_input_stalled(const InputSource& source, double stall_seconds, double slowest_last_read_seconds);

// The name of camera N in messages and in the result file's name.
std::string camera_input_name(int camera_index);

}  // namespace zelnor
