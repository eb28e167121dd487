/*
 * Collects background samples from the places where the current model fires wrongly. One detector
 * is set up before the pass and then shared by the workers. For each batch of frames every worker
 * detects, drops boxes that touch people, maps the rest back to windows and computes their cells
 * into a set of its own. The sets are joined after the workers finish, so the result does not
 * depend on which thread took which frame.
 */
#include "train/hard_negatives.h"

#include <opencv2/core.hpp>

#include "detector/pedestrian_detector.h"
#include "train/image_batches.h"
#include "train/parallel_workers.h"
#include "train/sample_windows.h"
#include "train/window_features.h"

namespace zelnor {

namespace {

// The windows of the best false positives of one frame.
std::vector<WindowPlacement> false_positive_windows(const PedestrianDetector& detector, const cv::Mat& frame,
                                                    const TrainingImage& image,
                                                    const MiningSettings& settings) {
    const WindowShape shape = window_shape_of(detector);
    std::vector<WindowPlacement> windows;
    for (const DetectionBox& found : detector.detect(frame)) {  // best first
        // Only accepted windows count towards the limit; detections rejected below do not use it
        // up. As the boxes come best first, stopping here keeps the highest-scoring ones.
        if (windows.size() >= settings.per_image) break;
        const EvalBox box{static_cast<double>(found.left), static_cast<double>(found.top),
                          static_cast<double>(found.width), static_cast<double>(found.height)};
        if (box.height <= 0.0 || !clear_of_people(box, image.occupied, settings.overlap_limit)) continue;
        windows.push_back(window_for_box(box, shape));
    }
    return windows;
}

}  // namespace

bool mine_hard_negatives(const std::vector<TrainingImage>& images, const MiningSettings& settings,
                         SampleSet& found, std::string& error) {
    PedestrianDetector detector;
    if (!detector.install_model(settings.model)) {
        error = "the model built for mining has no trees";
        return false;
    }
    detector.apply_tuning(settings.cascade_threshold, 0.0f);
    detector.level_padding = settings.padding;
    // The images are shared out over the threads; each detection runs on one.
    detector.thread_count = 1;
    const bool read = for_each_image_batch(images, settings.batch_size,
        [&](size_t first, const std::vector<cv::Mat>& frames) {
            // One set per frame lets the workers write without a lock. The feature count is taken
            // from found, so the caller must have set it beforehand.
            std::vector<SampleSet> per_frame(frames.size(), SampleSet{found.feature_count, {}});
            parallel_for_workers(frames.size(), settings.thread_count, [&](size_t i, int32_t) {
                const auto windows = false_positive_windows(detector, frames[i], images[first + i], settings);
                SampleSet& samples = per_frame[i];
                // All rows are sized up front, because the loop below writes window k directly at
                // offset k * feature_count.
                samples.values.resize(windows.size() * static_cast<size_t>(samples.feature_count));
                for (size_t k = 0; k < windows.size(); ++k) {
                    compute_window_features(detector, frames[i], windows[k],
                                            samples.values.data() + k * static_cast<size_t>(samples.feature_count));
                }
            });
            // Back on the calling thread, the sets are appended in frame order.
            for (const SampleSet& samples : per_frame) {
                found.values.insert(found.values.end(), samples.values.begin(), samples.values.end());
            }
            // The second number is the size of the whole set, including samples it held before
            // mining began.
            if (settings.progress) settings.progress(first + frames.size(), found.size());
        },
        error);
    // After a read error, found still holds the samples of the batches completed before it.
    return read;
}

}  // namespace zelnor
