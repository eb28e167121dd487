#pragma once
// The whole training run of a pedestrian model:
//  1. gather the annotated frames and background images;
//  2. estimate the channel exponents from a sample of them;
//  3. cut the positive windows (people and their mirror images), random
//     background windows at all scales, and badly placed boxes around the
//     people as further background;
//  4. per round, boost a fresh forest of the round's tree count on the
//     current samples, and between rounds mine the forest's false positives
//     over all training images as further negatives (at most max_negatives
//     kept, the new ones first);
//  5. fold the operating point into the leaves (an early-rejection trace
//     that follows the training positives, and a final threshold tuned on
//     held-out frames when given) and write the model file.
// The same data, options and seed give the same file byte for byte for
// every thread count. The output file is written only at the end; the
// models of the mining rounds and of the threshold tuning are installed in
// a detector in memory and never written. Memory is bounded by the positives plus about
// max_negatives feature vectors (5 KB each with the default channels).
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zelnor {

struct TrainingOptions {
    std::string truth_path;
    std::string frames_path;                     // may be empty
    std::vector<std::string> background_folders;
    std::string output_path;
    uint64_t seed = 1;
    std::vector<int32_t> rounds = {32, 128, 512, 2048};
    size_t max_negatives = 40000;
    size_t random_negatives = 40000;   // background windows of the first round
    size_t hard_negatives_per_image = 25;
    size_t shifted_negatives_per_person = 4;  // badly placed boxes around each person
    double shifted_overlap_limit = 0.4;       // IoU they may have with an annotated box
    double min_height = 50.0;          // shorter people are not positives
    double overlap_limit = 0.3;        // IoU at which a random window touches an annotated box
    double mining_overlap_limit = 0.4; // the same for a false positive
    double leaf_limit = 4.0;           // leaf values are clamped to [-leaf_limit, leaf_limit]
    float mining_threshold = -1.0f;    // cascade threshold while mining (raw scores)
    float rejection_level = -20.0f;    // highest early-rejection level folded into the model
    double rejection_margin = 2.0;     // early rejection this far below every training positive
    float threshold = 0.0f;            // final threshold when there is no tuning set
    std::string tuning_truth_path;     // held-out frames for the threshold; may be empty
    std::string tuning_frames_path;
    double tuning_fppi = 0.1;
    int32_t thread_count = 1;
};

// Progress goes to log. Returns false with a message on bad input (an
// unreadable file, no positives, an unwritable output).
bool train_model(const TrainingOptions& options, std::ostream& log, std::string& error);

}  // namespace zelnor
