#pragma once
// Progress of a video on standard error, rewritten in place with a carriage
// return: "frame k of n (p%), x.x fps, about T left" where the number of
// frames to read is known (the video's count, or --max-frames when that is
// fewer), and "frame k, x.x fps" where it is not (live streams). A disabled
// meter prints nothing; the caller enables it only when standard error is a
// terminal and --quiet is not given.
#include <chrono>
#include <string>

namespace zelnor {

// The text of one update after frame `frame` (1-based) of `total` (0:
// unknown), `seconds` after the start.
std::string progress_text(int frame, int total, double seconds);

class ProgressMeter {
public:
    // label is printed before every update (e.g. the input's name), may be "".
    ProgressMeter(bool enabled, std::string label);

    // After frame number frame (1-based) of frame_total (0: unknown) is done.
    void update(int frame, int frame_total);
    // Ends the line if anything was printed.
    void finish();

private:
    bool enabled_;
    bool printed_ = false;
    std::string label_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace zelnor
