#pragma once
// Reads the next frame of a video while the current one is being detected.
// The decoding (grab and retrieve, with the decoder libraries' messages kept
// off standard error) runs on a thread of its own, so for a video file the
// time per frame is that of detection alone rather than of decoding plus
// detection. Frames come out in the video's order, each exactly as a plain
// grab and retrieve would give it.
//
// Thread safety: between start() and take() the capture belongs to the
// reading thread; the caller must not touch it, nor write to standard error
// (which the reading thread points at /dev/null while it decodes). One
// object per capture.
#include <future>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

namespace zelnor {

// One read: the frame, or ended when the video gave no further frame (the
// grab failed, or the retrieve failed or gave an empty frame).
struct PrefetchedFrame {
    cv::Mat frame;
    bool ended = false;
    double seconds = 0;  // how long the read took
};

class FramePrefetch {
public:
    explicit FramePrefetch(cv::VideoCapture& video) : video_(video) {}
    FramePrefetch(const FramePrefetch&) = delete;
    FramePrefetch& operator=(const FramePrefetch&) = delete;
    // Waits for a read still running.
    ~FramePrefetch();

    // requires: no read running. Starts reading the next frame.
    void start();
    // requires: start() was called since the last take(). Waits for that
    // read to end and returns its frame.
    PrefetchedFrame take();

private:
    cv::VideoCapture& video_;
    std::future<PrefetchedFrame> pending_;
};

}  // namespace zelnor
