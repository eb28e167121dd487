#pragma once
// Progress of a video on standard error: "frame k of n, x.x fps" (or
// "frame k, x.x fps" when the video does not tell its length), rewritten in
// place with a carriage return. A disabled meter prints nothing; the caller
// enables it only when standard error is a terminal and --quiet is not given.
#include <chrono>
#include <string>

namespace zelnor {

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
