/*
 * Appends one feature vector per job to the sample set, with workers writing straight into its
 * storage.
 */
#include "train/window_sampling.h"

#include <opencv2/core.hpp>

#include "train/parallel_workers.h"
#include "train/window_features.h"

namespace zelnor {

void sample_windows(const std::vector<cv::Mat>& frames, const std::vector<WindowJob>& jobs,
                    const PedestrianDetector& detector, int32_t thread_count, SampleSet& samples) {
    const size_t features = static_cast<size_t>(samples.feature_count);
    const size_t first = samples.values.size();
    // Sized before the workers start, so the storage stays put while job j fills its own slice;
    // samples.feature_count must equal window_feature_count(detector).
    samples.values.resize(first + jobs.size() * features);
    parallel_for_workers(jobs.size(), thread_count, [&](size_t j, int32_t) {
        compute_window_features(detector, frames[jobs[j].frame], jobs[j].window,
                                samples.values.data() + first + j * features);
    });
}

}  // namespace zelnor
