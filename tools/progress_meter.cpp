/*
 * Turns frame counts and elapsed time into one status line and redraws it on standard error.
 * update() measures from the moment the meter was built and prints what progress_text() returns;
 * printed_ tells finish() whether a line is open that still needs its line break.
 */
#include "tools/progress_meter.h"

#include <cmath>
#include <cstdio>

namespace zelnor {

namespace {

// "42 s", "3 min 05 s" or "2 h 07 min".
std::string duration_text(double seconds) {
    // Rounding comes before the choice of form, so 59.7 s becomes 60 and reads "1 min 00 s".
    const long whole = std::lround(seconds);
    char text[64];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%ld s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld h %02ld min", whole / 3600, whole / 60 % 60);
    }
    return text;
}

}  // namespace

std::string progress_text(int frame, int total, double seconds) {
    const double fps = seconds > 0 ? frame / seconds : 0.0;
    char text[160];
    if (total <= 0) {
        std::snprintf(text, sizeof text, "frame %d, %.1f fps", frame, fps);
        return text;
    }
    // A container's count may be one short; never more than all of it.
    const int shown_total = frame > total ? frame : total;
    const double percent = 100.0 * frame / shown_total;
    // The percentage is rounded down, so frame 299 of 300 shows 99% and not 100%.
    std::snprintf(text, sizeof text, "frame %d of %d (%.0f%%), %.1f fps", frame, shown_total, std::floor(percent),
                  fps);
    std::string line = text;
    // 100 of 400 frames in 20 s make 5 fps, so the 300 left take "1 min 00 s".
    if (fps > 0 && frame < shown_total) line += ", about " + duration_text((shown_total - frame) / fps) + " left";
    return line;
}

ProgressMeter::ProgressMeter(bool enabled, std::string label)
    : enabled_(enabled), label_(std::move(label)), start_(std::chrono::steady_clock::now()) {}

void ProgressMeter::update(int frame, int frame_total) {
    if (!enabled_) return;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    // "\x1b[K" clears what is left of a longer earlier line.
    std::fprintf(stderr, "\r%s%s\x1b[K", label_.c_str(), progress_text(frame, frame_total, elapsed.count()).c_str());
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
