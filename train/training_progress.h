#pragma once
// Progress lines of a training run on a text stream (standard error for the
// tool): the round, trees trained, negatives found, elapsed time and an
// estimate of the time left. The estimate uses the rates measured so far:
// seconds per tree and sample for boosting, seconds per image for mining.
// Frequent updates are thinned to one line every few seconds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zelnor {

class TrainingProgress {
public:
    // rounds: every round of the run in order; mining_passes: the mining
    // passes over the mining_images in the whole run.
    TrainingProgress(std::ostream& out, std::vector<int32_t> rounds, size_t mining_images, size_t mining_passes);

    // An unthinned line, prefixed with the elapsed time.
    void note(const std::string& text);

    void boosting(size_t round, int32_t trees_done, size_t samples);
    void boosting_done(size_t round, size_t samples, double seconds);
    void mining(size_t round, size_t images_done, size_t found);
    void mining_done(double seconds);

    double elapsed_seconds() const;

private:
    std::string time_left(size_t round, int32_t trees_done, double mining_fraction) const;
    bool due();
    void line(const std::string& text);

    std::ostream& out_;
    std::vector<int32_t> rounds_;
    size_t mining_images_;
    size_t mining_passes_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_line_;
    double boost_rate_ = 0.0;   // seconds per tree per sample
    double mining_rate_ = 0.0;  // seconds per image
    size_t mining_passes_done_ = 0;
    size_t samples_ = 0;        // samples of the latest round
};

// "1h02m03s", "4m05s", "6s"
std::string format_duration(double seconds);

}  // namespace zelnor
