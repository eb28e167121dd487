#pragma once
// Calibration: the operating point is folded into the leaf values, so that
// the detector's starting values (cascade threshold 0, node-value offset 0)
// run the model as trained.
//
// With raw running score r_t (the sum of the first t trees' leaves), the
// model is meant to drop a window as soon as r_t <= rejection_level
// (early rejection) and to accept it when the final score r_T > threshold.
// Adding -rejection_level to every leaf of the first tree and
// rejection_level - threshold to every leaf of the last tree makes the
// running score r_t - rejection_level for t < T and r_T - threshold at the
// end, so the classifier's test "score <= cascade threshold 0" does exactly
// that. A reported score is then the margin above the operating point.
#include <cstdint>
#include <string>

#include "detector/model_reader.h"
#include "eval/evaluation.h"

void fold_operating_point(ModelData& model, float rejection_level, float threshold);

// The raw final-score threshold at which the model, run with its early
// rejection folded in (fold_operating_point(model, rejection_level,
// rejection_level)) over the fully annotated frames of a ground truth,
// reaches at most target_fppi false positives per image: half-way between
// the score of that curve point and the next lower one. Writes the
// evaluation to result. Returns false with a message when the ground truth
// or a frame cannot be read or it holds no person.
struct ThresholdTuning {
    std::string truth_path;
    std::string frames_path;  // may be empty
    std::string model_path;   // the model with only the rejection folded in
    float rejection_level = -1.0f;
    double target_fppi = 0.1;
    int32_t thread_count = 1;
};

bool tune_threshold(const ThresholdTuning& tuning, float& threshold, EvaluationResult& result,
                    std::string& error);
