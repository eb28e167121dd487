#pragma once
// Calibration: the operating point and the early rejection are folded into
// the leaf values, so that the detector's starting values (cascade
// threshold 0, node-value offset 0) run the model as calibrated.
//
// With raw running score r_t (the sum of the first t trees' leaves) and a
// trace c_1 .. c_T (c_T the final threshold), shifting the leaves of tree t
// by c_(t-1) - c_t (c_0 = 0) makes the calibrated running score
// s_t = r_t - c_t; the classifier's test "score <= cascade threshold" after
// every tree then drops a window as soon as s_t falls to the threshold, and
// a box's score is s_T = r_T - c_T, its margin above the operating point.
//
// Two traces:
//  - rejection_trace follows the positives: after each tree it lies margin
//    below the lowest running score of any training positive, but never
//    above cap. Used while the operating point is still being chosen.
//  - score_trace makes the threshold mean what the box scores say over a
//    range [low, high]: for every training window (positive or negative)
//    whose final score s_T exceeds low, the running score stays at least
//    margin above min(s_T, high) after every tree. So a window scoring S
//    survives every cascade threshold below min(S, high), and for
//    thresholds in [low, high) the boxes at threshold T are those scoring
//    above T at any lower threshold in the range.
//    With a drop share d > 0 the trace may instead let up to d of the
//    windows in the range (rounded down) fall below that line at some tree:
//    after each tree it lies at the (k+1)-th lowest margin line, k the same
//    for every tree and as large as the share allows (the windows that drop
//    early at one tree tend to be those at the next). Those windows may
//    then be rejected before their score says; the others keep the
//    guarantee above.
#include <cstdint>
#include <string>
#include <vector>

#include "detector/model_reader.h"
#include "eval/evaluation.h"
#include "pyramid/level_padding.h"
#include "train/boosted_trees.h"
#include "train/sample_set.h"

namespace zelnor {

// One entry per tree (the last is the floor of the tuning run).
std::vector<float> rejection_trace(const std::vector<DecisionTree>& trees, const FeatureFamily& family,
                                   const SampleSet& positives, double margin, double cap, int32_t thread_count);

// One entry per tree, the last being threshold (raw). low < 0 <= high.
struct ScoreRange {
    double low = -20.0;
    double high = 20.0;
    double margin = 1.0;
    double drop = 0.0;  // share of the windows in the range allowed to drop early, in [0, 1)
};
struct ScoreTraceStats {
    size_t in_range = 0;  // windows whose final score lies above low
    size_t dropped = 0;   // of these, the ones the trace lets fall early
};
std::vector<float> score_trace(const std::vector<DecisionTree>& trees, const FeatureFamily& family,
                               const std::vector<const SampleSet*>& samples, float threshold,
                               const ScoreRange& range, int32_t thread_count, ScoreTraceStats* stats = nullptr);

// trace holds at least tree_count - 1 entries.
void fold_operating_point(ModelData& model, const std::vector<float>& trace, float threshold);

// The raw final-score threshold at which the model, with its trace folded in and the final threshold at floor (the trace's last
// entry), reaches at most target_fppi false positives per image over the
// fully annotated frames of the ground truths: half-way between the score
// of that curve point and the next lower one; and the raw score at which it
// first reaches wide_fppi (floor when it never does). Writes the evaluation
// to result. Returns false with a message when a ground truth or a frame
// cannot be read or they hold no person.
struct TuningSet {
    std::string truth_path;
    std::string frames_path;  // may be empty
};
struct ThresholdTuning {
    std::vector<TuningSet> sets;
    ModelData model;          // the model with the floor as its threshold
    float floor = -1.0f;
    double target_fppi = 0.1;
    double wide_fppi = 1.0;
    int32_t thread_count = 1;
    LevelPadding padding;     // of the pyramid levels detection scans
    // When set, the cells of the best windows_per_image detections of every
    // tuning frame (their windows recovered from the boxes) are appended, in
    // frame order: held-out windows over the whole range of scores, which
    // the forest's own training windows, fitted far apart, do not cover.
    SampleSet* windows = nullptr;
    size_t windows_per_image = 100;
};
struct TunedThresholds {
    float threshold = 0.0f;
    float wide = 0.0f;
};

bool tune_threshold(const ThresholdTuning& tuning, TunedThresholds& tuned, EvaluationResult& result,
                    std::string& error);

}  // namespace zelnor
