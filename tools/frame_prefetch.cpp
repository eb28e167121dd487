#include "tools/frame_prefetch.h"

#include <chrono>

#include "media/decoder_quiet.h"

namespace zelnor {

FramePrefetch::~FramePrefetch() {
    if (pending_.valid()) pending_.wait();
}

void FramePrefetch::start() {
    pending_ = std::async(std::launch::async, [&video = video_] {
        const DecoderMessagesQuieted quiet;
        const auto start = std::chrono::steady_clock::now();
        PrefetchedFrame read;
        // A fresh matrix every time: the frame handed out before may still be
        // in use (drawn on, written) while this one is decoded.
        read.ended = !video.grab() || !video.retrieve(read.frame) || read.frame.empty();
        read.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return read;
    });
}

PrefetchedFrame FramePrefetch::take() {
    return pending_.get();
}

}  // namespace zelnor
