#pragma once
// Calibration: the operating point is folded into the leaf values, so that
// the detector's starting values (cascade threshold 0, node-value offset 0)
// run the model as calibrated.
//
// With raw running score r_t (the sum of the first t trees' leaves), the
// calibrated model drops a window as soon as r_t <= trace[t - 1] for some
// t < T (early rejection) and accepts it when the final score r_T exceeds
// threshold. Shifting the leaves of tree t by trace[t - 2] - trace[t - 1]
// (by -trace[0] for the first tree, by trace[T - 2] - threshold for the
// last) makes the running score r_t - trace[t - 1], so the classifier's test
// "score <= cascade threshold 0" after every tree does exactly that. A
// reported score is the margin above the operating point.
//
// The trace follows the positives: after each tree it lies margin below the
// lowest running score of any training positive, but never above cap. Early
// on, where positives and background still mix, it is lenient; later it
// rises to cap and drops what has fallen behind every person seen.
#include <cstdint>
#include <string>
#include <vector>

#include "detector/model_reader.h"
#include "eval/evaluation.h"
#include "train/boosted_trees.h"
#include "train/sample_set.h"

namespace zelnor {

// One entry per tree (the last is the floor of the tuning run).
std::vector<float> rejection_trace(const std::vector<DepthTwoTree>& trees, const SampleSet& positives,
                                   double margin, double cap, int32_t thread_count);

// trace holds at least tree_count - 1 entries.
void fold_operating_point(ModelData& model, const std::vector<float>& trace, float threshold);

// The raw final-score threshold at which the model, with its trace folded in and the final threshold at floor (the trace's last
// entry), reaches at most target_fppi false positives per image over the
// fully annotated frames of a ground truth: half-way between the score of
// that curve point and the next lower one. Writes the evaluation to result.
// Returns false with a message when the ground truth or a frame cannot be
// read or it holds no person.
struct ThresholdTuning {
    std::string truth_path;
    std::string frames_path;  // may be empty
    ModelData model;          // the model with the floor as its threshold
    float floor = -1.0f;
    double target_fppi = 0.1;
    int32_t thread_count = 1;
};

bool tune_threshold(const ThresholdTuning& tuning, float& threshold, EvaluationResult& result,
                    std::string& error);

}  // namespace zelnor
