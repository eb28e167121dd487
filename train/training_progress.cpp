/*
 * Writes time-stamped progress lines and predicts the time left from measured rates.
 * boosting_done() and mining_done() each replace their rate with the latest measurement, and
 * time_left() multiplies the rates by the work that remains. All output passes through line(),
 * which restarts the interval due() checks, so an unthinned line also delays the next thinned one.
 * The state has no lock, so calls must not overlap between threads.
 */
#include "train/training_progress.h"

#include <cmath>
#include <cstdio>

namespace zelnor {

namespace {
constexpr double kSecondsBetweenLines = 3.0;
}

std::string format_duration(double seconds) {
    // Rounding comes before the split into units, so 59.6 seconds prints as 1m00s and not 60s;
    // negative input counts as 0.
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ldh%02ldm%02lds", total / 3600, total / 60 % 60, total % 60);
    } else if (total >= 60) {
        std::snprintf(text, sizeof text, "%ldm%02lds", total / 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lds", total);
    }
    return text;
}

TrainingProgress::TrainingProgress(std::ostream& out, std::vector<int32_t> rounds, size_t mining_images,
                                   size_t mining_passes)
    : out_(out), rounds_(std::move(rounds)), mining_images_(mining_images), mining_passes_(mining_passes),
      start_(std::chrono::steady_clock::now()), last_line_(start_) {}

double TrainingProgress::elapsed_seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void TrainingProgress::line(const std::string& text) {
    out_ << "[" << format_duration(elapsed_seconds()) << "] " << text << "\n";
    out_.flush();
    last_line_ = std::chrono::steady_clock::now();
}

void TrainingProgress::note(const std::string& text) { line(text); }

bool TrainingProgress::due() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - last_line_).count() >=
           kSecondsBetweenLines;
}

// Later rounds are costed at the latest sample count. With rounds 32, 128, 512, 2048, round index
// 1 and 28 trees done, 100 + 512 + 2048 = 2660 trees remain; at 10000 samples and 1e-6 seconds per
// tree and sample that is 26.6 seconds, shown as 27s.
std::string TrainingProgress::time_left(size_t round, int32_t trees_done, double mining_fraction) const {
    if (boost_rate_ <= 0.0) return "time left: measuring";
    double left = 0.0;
    for (size_t r = round; r < rounds_.size(); ++r) {
        const int32_t trees = rounds_[r] - (r == round ? trees_done : 0);
        left += static_cast<double>(trees) * static_cast<double>(samples_) * boost_rate_;
    }
    // Subtracted as doubles because unsigned counts would wrap below zero. With 3 passes, 1 done
    // and half of the next, 1.5 remain.
    double passes_left = static_cast<double>(mining_passes_) - static_cast<double>(mining_passes_done_) - mining_fraction;
    if (passes_left < 0.0) passes_left = 0.0;
    if (mining_rate_ > 0.0) {
        left += passes_left * static_cast<double>(mining_images_) * mining_rate_;
        return "about " + format_duration(left) + " left";
    }
    // Without a mining rate the sum covers boosting only, so it is a lower bound while passes
    // remain.
    return passes_left > 0.0 ? "more than " + format_duration(left) + " left" : "about " + format_duration(left) + " left";
}

void TrainingProgress::boosting(size_t round, int32_t trees_done, size_t samples) {
    // Stored before the thinning check, so suppressed updates still reach the estimate.
    samples_ = samples;
    if (!due()) return;
    line("round " + std::to_string(round + 1) + "/" + std::to_string(rounds_.size()) + ": tree " +
         std::to_string(trees_done) + "/" + std::to_string(rounds_[round]) + ", " +
         time_left(round, trees_done, 0.0));
}

void TrainingProgress::boosting_done(size_t round, size_t samples, double seconds) {
    samples_ = samples;
    // An empty round would divide by zero; it leaves the earlier rate in place.
    if (rounds_[round] > 0 && samples > 0) {
        boost_rate_ = seconds / (static_cast<double>(rounds_[round]) * static_cast<double>(samples));
    }
    line("round " + std::to_string(round + 1) + "/" + std::to_string(rounds_.size()) + ": " +
         std::to_string(rounds_[round]) + " trees trained in " + format_duration(seconds));
}

void TrainingProgress::mining(size_t round, size_t images_done, size_t found) {
    if (!due()) return;
    const double fraction = mining_images_ > 0 ? static_cast<double>(images_done) / mining_images_ : 1.0;
    // This round's trees are finished by now, so the estimate counts trees from the next round on.
    line("round " + std::to_string(round + 1) + "/" + std::to_string(rounds_.size()) +
         ": mining, image " + std::to_string(images_done) + "/" + std::to_string(mining_images_) + ", " +
         std::to_string(found) + " hard negatives found, " +
         time_left(round + 1, 0, fraction));
}

void TrainingProgress::mining_done(double seconds) {
    if (mining_images_ > 0) mining_rate_ = seconds / static_cast<double>(mining_images_);
    ++mining_passes_done_;
}

}  // namespace zelnor
