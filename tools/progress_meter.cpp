/*
 * Rewrites one status line on standard error; printed_ remembers whether a line is open, so
 * finish() adds its newline only after an update and a second finish() does nothing.
 */
#include "tools/progress_meter.h"

#include <cstdio>

namespace zelnor {

ProgressMeter::ProgressMeter(bool enabled, std::string label)
    : enabled_(enabled), label_(std::move(label)), start_(std::chrono::steady_clock::now()) {}

void ProgressMeter::update(int frame, int frame_total) {
    if (!enabled_) return;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    // The average since construction, not the current speed: 50 frames after 4 s give 12.5. No
    // elapsed time gives 0.
    const double fps = elapsed.count() > 0 ? frame / elapsed.count() : 0.0;
    // "\x1b[K" clears what is left of a longer earlier line.
    if (frame_total > 0) {
        std::fprintf(stderr, "\r%sframe %d of %d, %.1f fps\x1b[K", label_.c_str(), frame,
                     frame_total, fps);
    } else {
        std::fprintf(stderr, "\r%sframe %d, %.1f fps\x1b[K", label_.c_str(), frame, fps);
    }
    std::fflush(stderr);
    printed_ = true;
}

void ProgressMeter::finish() {
    if (!printed_) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    printed_ = false;
}

}  // namespace zelnor
