#pragma once
// Feeds the bytes of a pipe (standard input or a FIFO) to the video decoder
// through a pipe of its own, starting with the head that was read to tell
// what the input is: the decoder reads decoder_path() ("/proc/self/fd/N" of
// the relay's pipe), never a name it could take for something else.
//
// A thread copies. When the input delivers nothing for stall_seconds, the
// relay stops and notes that it stalled; stop() and Ctrl-C (see
// tools/interrupt.h) end it too. Either way the
// relay's pipe is closed, so a decoder waiting for bytes sees the end and
// returns: a writer that stopped writing never keeps the run waiting.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zelnor {

class StreamRelay {
public:
    // source_fd stays the caller's; the relay reads a duplicate of it.
    StreamRelay(int source_fd, std::vector<uint8_t> head, double stall_seconds);
    StreamRelay(const StreamRelay&) = delete;
    StreamRelay& operator=(const StreamRelay&) = delete;
    // Stops the copy and waits for the thread.
    ~StreamRelay();

    bool is_open() const { return read_fd_ >= 0 || thread_.joinable(); }
    std::string decoder_path() const;
    // After the decoder opened decoder_path(): the relay's own read end goes,
    // so that the decoder closing its end ends the copy.
    void decoder_opened();
    void stop();
    // True when the input delivered nothing for the stall time.
    bool stalled() const { return stalled_.load(); }

private:
    void copy(std::vector<uint8_t> head);

    int source_fd_ = -1;
    int read_fd_ = -1;
    int write_fd_ = -1;
    int stall_ms_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> stalled_{false};
    std::thread thread_;
};

// Reads up to `want` bytes of a pipe, waiting at most stall_seconds for each
// part; returns what arrived (fewer at the end of the input). timed_out is
// set when the wait ran out before `want` bytes or the end.
std::vector<uint8_t> read_pipe_head(int fd, size_t want, double stall_seconds, bool& timed_out);

}  // namespace zelnor
