#include "tools/stream_relay.h"

#include <cerrno>
#include <chrono>
#include <cmath>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "tools/interrupt.h"

namespace zelnor {

namespace {

// How often a waiting copy looks whether it was asked to stop.
constexpr int kPollMs = 100;

// Waits until fd is ready for `events` or ms have passed; true when ready.
bool wait_ready(int fd, short events, int ms) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, ms);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

int to_ms(double seconds) { return static_cast<int>(std::lround(seconds * 1000.0)); }

}  // namespace

std::vector<uint8_t> read_pipe_head(int fd, size_t want, double stall_seconds, bool& timed_out) {
    timed_out = false;
    std::vector<uint8_t> head(want);
    size_t have = 0;
    while (have < want) {
        if (!wait_ready(fd, POLLIN, to_ms(stall_seconds))) {
            timed_out = true;
            break;
        }
        const ssize_t got = ::read(fd, head.data() + have, want - have);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    head.resize(have);
    return head;
}

StreamRelay::StreamRelay(int source_fd, std::vector<uint8_t> head, double stall_seconds)
    : stall_ms_(to_ms(stall_seconds)) {
    source_fd_ = ::fcntl(source_fd, F_DUPFD_CLOEXEC, 0);
    int ends[2];
    if (source_fd_ < 0 || ::pipe2(ends, O_CLOEXEC) != 0) return;
    read_fd_ = ends[0];
    write_fd_ = ends[1];
    ::fcntl(write_fd_, F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this, head = std::move(head)]() mutable { copy(std::move(head)); });
}

StreamRelay::~StreamRelay() {
    stop();
    if (thread_.joinable()) thread_.join();
    if (read_fd_ >= 0) ::close(read_fd_);
    if (source_fd_ >= 0) ::close(source_fd_);
}

std::string StreamRelay::decoder_path() const { return "/proc/self/fd/" + std::to_string(read_fd_); }

void StreamRelay::decoder_opened() {
    if (read_fd_ >= 0) ::close(read_fd_);
    read_fd_ = -1;
}

void StreamRelay::stop() { stop_.store(true); }

void StreamRelay::copy(std::vector<uint8_t> pending) {
    using Clock = std::chrono::steady_clock;
    size_t sent = 0;
    auto last_input = Clock::now();
    uint8_t chunk[65536];
    // Ctrl-C ends a live input after the frame being detected: the decoder
    // then sees the end at once instead of waiting for the input's next bytes.
    while (!stop_.load() && !interrupt_requested()) {
        if (sent < pending.size()) {
            // The decoder reads at its own pace; a full pipe only waits.
            if (!wait_ready(write_fd_, POLLOUT, kPollMs)) continue;
            const ssize_t put = ::write(write_fd_, pending.data() + sent, pending.size() - sent);
            if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (put < 0) break;  // the decoder closed its end
            sent += static_cast<size_t>(put);
            // Waiting for the decoder is no stall of the input.
            if (sent == pending.size()) last_input = Clock::now();
            continue;
        }
        pending.clear();
        sent = 0;
        if (!wait_ready(source_fd_, POLLIN, kPollMs)) {
            if (Clock::now() - last_input >= std::chrono::milliseconds(stall_ms_)) {
                stalled_.store(true);
                break;
            }
            continue;
        }
        const ssize_t got = ::read(source_fd_, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;  // the end of the input
        last_input = Clock::now();
        pending.assign(chunk, chunk + got);
    }
    ::close(write_fd_);
    write_fd_ = -1;
}

}  // namespace zelnor
