#pragma once
// Live inputs of zelnor-detect: a camera (--camera N), a network stream
// (rtsp://, http://, any address with a scheme OpenCV's FFmpeg backend
// opens) or a FIFO. They open as videos of unknown length whose frames are
// numbered from 1 as they arrive; Ctrl-C ends them normally (their results
// are kept), as does --max-frames.
#include <string>

#include "tools/input_source.h"

namespace zelnor {

// True for "scheme://..." (letters, digits, "+", "-", "." before "://").
bool is_stream_address(const std::string& input);

// True when the path names a FIFO (named pipe).
bool is_fifo(const std::string& path);

// Opens a stream address or a FIFO with the FFmpeg backend, or camera
// camera_index (>= 0, then input is ignored); the first frame is grabbed and
// retrieved. False, with the reason in problem, when that fails.
bool open_live_input(const std::string& input, int camera_index, InputSource& source,
                     std::string& problem);

// The name of camera N in messages and in the result file's name.
std::string camera_input_name(int camera_index);

}  // namespace zelnor
