/*
 * Measures how the mean of each channel group changes as images shrink. A parallel pass fills one
 * table of means, with an entry for each image, scale step and group. A second pass on the calling
 * thread averages the ratios to full size and fits a slope to their logarithms; it needs step 0 of
 * every image as the divisor.
 */
#include "train/channel_exponents.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "channels/channel_stack.h"
#include "detector/pedestrian_detector.h"
#include "train/parallel_workers.h"

namespace zelnor {

namespace {

constexpr int32_t kScaleSteps = 8;  // scales 2^(-i/8), i = 0..8: one octave
constexpr int32_t kGroups = 3;      // colour, magnitude, orientation

double scale_at(int32_t step) { return std::pow(2.0, -static_cast<double>(step) / kScaleSteps); }

// Mean of every channel group over all pixels of the image at one scale.
void group_means(const PedestrianDetector& detector, const cv::Mat& image, int32_t step, double* means) {
    const double s = scale_at(step);
    cv::Mat resized = image;
    if (step > 0) {
        // Sizes are cut to whole pixels, so an image needs at least 2 pixels each way for step 8
        // to leave one.
        const int w = static_cast<int>(image.cols * s);
        const int h = static_cast<int>(image.rows * s);
        cv::resize(image, resized, cv::Size(w, h), 0.0, 0.0, cv::INTER_LINEAR);
    }
    const MatrixStackPtr channels = compute_channels(detector, resized);
    // Group g covers the channels from first[g] up to but not including first[g + 1]. A group
    // without channels gets the mean 0, which the fit skips.
    const int32_t first[kGroups + 1] = {
        0, detector.color_channel_count,
        detector.color_channel_count + detector.magnitude_channel_count, detector.channel_count};
    for (int32_t g = 0; g < kGroups; ++g) {
        double sum = 0.0;
        for (int32_t c = first[g]; c < first[g + 1]; ++c) {
            const Matrix& m = *channels->matrices[c];
            const double* block = m.data[0];
            for (int64_t i = 0; i < static_cast<int64_t>(m.rows) * m.cols; ++i) sum += block[i];
        }
        const int32_t count = first[g + 1] - first[g];
        means[g] = count > 0 ? sum / (static_cast<double>(resized.rows) * resized.cols * count) : 0.0;
    }
}

}  // namespace

ChannelExponents estimate_channel_exponents(const std::vector<cv::Mat>& images, int32_t thread_count) {
    const size_t steps = kScaleSteps + 1;
    const size_t jobs = images.size() * steps;
    std::vector<double> means(jobs * kGroups, 0.0);
    // One detector with the default layout serves every worker (its channel
    // computation runs on the worker's thread only).
    const PedestrianDetector detector;
    parallel_for_workers(jobs, thread_count, [&](size_t job, int32_t) {
        // Each job writes its own three entries, so no lock is needed: image 2 at step 3 is job 21
        // and fills entries 63 to 65.
        group_means(detector, images[job / steps], static_cast<int32_t>(job % steps), &means[job * kGroups]);
    });

    float lambda[kGroups] = {0.0f, 0.0f, 0.0f};
    for (int32_t g = 0; g < kGroups; ++g) {
        double numerator = 0.0;
        double denominator = 0.0;
        for (size_t step = 1; step < steps; ++step) {
            double ratio_sum = 0.0;
            size_t used = 0;
            for (size_t image = 0; image < images.size(); ++image) {
                const double full = means[(image * steps) * kGroups + g];
                const double scaled = means[(image * steps + step) * kGroups + g];
                // A scaled mean that is not positive drops the image at this step only; a
                // full-size mean that is not positive drops it at every step.
                if (full > 0.0 && scaled > 0.0) {
                    ratio_sum += scaled / full;
                    ++used;
                }
            }
            if (used == 0) continue;
            const double log_scale = std::log(scale_at(static_cast<int32_t>(step)));
            numerator += log_scale * std::log(ratio_sum / static_cast<double>(used));
            denominator += log_scale * log_scale;
        }
        // If step 4 (scale 0.707) were the only one, a mean ratio of 1.1 would give 0.0953 /
        // 0.3466 = 0.275. Channels that grow stronger as the image shrinks thus get a positive
        // exponent.
        if (denominator > 0.0) lambda[g] = static_cast<float>(-numerator / denominator);
    }
    return ChannelExponents{lambda[0], lambda[1], lambda[2]};
}

}  // namespace zelnor
