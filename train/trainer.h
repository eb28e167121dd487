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
//     With forests above 1, steps 3 and 4 run once per forest, each with
//     its own seed, and the forests are averaged: their trees interleaved
//     and their leaves divided by the forest count (a mean of forests
//     varies less from seed to seed than one forest);
//  5. choose the final threshold on held-out frames when given (with an
//     early rejection that follows the training positives), then fold the
//     operating point and the score trace (see operating_point.h), computed
//     on the training windows and the held-out detections of the tuning
//     run, into the leaves and write the model file.
// Crops give positives only; annotated frames give positives, background
// windows and hard negatives; background folders give background windows
// and hard negatives.
// The same data, options and seed give the same file byte for byte for
// every thread count. The output file is written only at the end; the
// models of the mining rounds and of the threshold tuning are installed in
// a detector in memory and never written. Memory is bounded by the
// positives plus about max_negatives cell vectors (5 KB each with the
// default channels) plus one byte per feature and sample while a forest is
// boosted.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "train/feature_family.h"
#include "train/operating_point.h"
#include "train/sample_windows.h"
#include "train/training_images.h"

namespace zelnor {

struct TrainingOptions {
    std::vector<TruthSource> sources;
    std::vector<std::string> background_folders;
    std::string output_path;
    uint64_t seed = 1;
    std::vector<int32_t> rounds = {32, 128, 512, 2048};
    int32_t depth = 2;                 // of every tree
    // The detection window: k times 32 x 64 pixels, reporting boxes k
    // times as large (the model declares box scale k).
    int32_t window_width = 32;
    int32_t window_height = 64;
    // Forests boosted one after the other on seeds seed, seed + 1, ..., each
    // with its own samples and mining, and averaged (see train_model).
    int32_t forests = 1;
    FeatureKind features = FeatureKind::cells;
    int32_t max_terms = 1;             // cells per feature at most (rectangles, filtered)
    double feature_fraction = 1.0;     // share of the features each tree chooses from
    size_t max_negatives = 40000;
    size_t random_negatives = 40000;   // background windows of the first round
    size_t hard_negatives_per_image = 25;
    size_t shifted_negatives_per_person = 4;  // badly placed boxes around each person
    double shifted_overlap_limit = 0.4;       // IoU they may have with an annotated box
    double shifted_least_scale = 0.6;         // their smallest size, relative to the person's
    PositiveJitter jitter;             // extra, slightly moved and scaled copies of each person
    double min_height = 50.0;          // shorter people are not positives
    double overlap_limit = 0.3;        // IoU at which a random window touches an annotated box
    double mining_overlap_limit = 0.4; // the same for a false positive
    double leaf_limit = 4.0;           // leaf values are clamped to [-leaf_limit, leaf_limit]
    float mining_threshold = -1.0f;    // cascade threshold while mining (raw scores)
    double rejection_margin = 2.0;     // early rejection this far below every training positive
    float rejection_level = -20.0f;    // and at most this raw score, while the threshold is tuned
    float threshold = 0.0f;            // final threshold when there is no tuning set
    // The scores over which the threshold keeps exactly the boxes scoring
    // above it: from low (when not set, from the score of wide_fppi false
    // positives per image on the tuning frames) to high.
    double score_low = 0.0;            // 0: from the tuning frames
    double score_high = 20.0;
    double score_margin = 1.0;
    double score_drop = 0.0;           // share of the windows in the range the trace may drop early
    // Further models from the same trees, each with its own calibration
    // (low as the main one's): cheap variants to compare on held-out data.
    struct ExtraCalibration {
        ScoreRange range;              // low is ignored
        std::string output_path;
    };
    std::vector<ExtraCalibration> extra_calibrations;
    std::vector<TuningSet> tuning;     // held-out frames for the threshold; may be empty
    double tuning_fppi = 0.1;
    double wide_fppi = 1.0;
    int32_t thread_count = 1;
    // Cells of fill around every pyramid level (detection's level_padding):
    // windows reaching past a frame's edge are cut with the fill there,
    // background windows are also drawn from the padding and the coarser
    // levels it adds, and mining and tuning detect with it.
    LevelPadding padding;
};
// Progress goes to log. Returns false with a message on bad input (an
// unreadable file, no positives, an unwritable output).
bool train_model(const TrainingOptions& options, std::ostream& log, std::string& error);

}  // namespace zelnor
