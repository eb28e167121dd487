#include "train/operating_point.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>

#include "detector/pedestrian_detector.h"
#include "eval/ground_truth_file.h"
#include "channels/parallel_for.h"
#include "train/image_batches.h"
#include "train/parallel_workers.h"

namespace zelnor {

namespace {

void shift_leaves(ModelData& model, int32_t tree, float shift) {
    const size_t first = static_cast<size_t>(tree) * static_cast<size_t>(model.nodes_per_tree);
    for (size_t k = first; k < first + static_cast<size_t>(model.nodes_per_tree); ++k) {
        if (model.node_child[k] == 0) model.node_value[k] += shift;
    }
}

}  // namespace

std::vector<float> rejection_trace(const std::vector<DepthTwoTree>& trees, const SampleSet& positives,
                                   double margin, double cap, int32_t thread_count) {
    const size_t count = positives.size();
    // Running scores, sample by sample (one writer per sample).
    std::vector<double> lowest(trees.size() * count);
    parallel_for(static_cast<int32_t>(count), thread_count, [&](int32_t i) {
        double score = 0.0;
        for (size_t t = 0; t < trees.size(); ++t) {
            score += static_cast<double>(tree_output(trees[t], positives.sample(static_cast<size_t>(i))));
            lowest[t * count + static_cast<size_t>(i)] = score;
        }
    });
    std::vector<float> trace(trees.size(), static_cast<float>(cap));
    for (size_t t = 0; t < trees.size(); ++t) {
        double least = cap + margin;
        for (size_t i = 0; i < count; ++i) least = std::min(least, lowest[t * count + i]);
        trace[t] = static_cast<float>(std::min(cap, least - margin));
    }
    return trace;
}

void fold_operating_point(ModelData& model, const std::vector<float>& trace, float threshold) {
    float before = 0.0f;  // the trace entry the running score is already shifted by
    for (int32_t t = 0; t < model.tree_count; ++t) {
        const float after = t + 1 == model.tree_count ? threshold : trace[static_cast<size_t>(t)];
        shift_leaves(model, t, before - after);
        before = after;
    }
}

bool tune_threshold(const ThresholdTuning& tuning, float& threshold, EvaluationResult& result,
                    std::string& error) {
    GroundTruthFrames truth;
    if (!read_ground_truth(tuning.truth_path, truth, error)) return false;
    std::set<FrameKey> annotated = frames_with_boxes(truth);
    if (!tuning.frames_path.empty()) {
        std::vector<FrameRange> ranges;
        if (!read_frame_ranges(tuning.frames_path, ranges, error)) return false;
        annotated = frames_in_ranges(ranges);
    }
    std::vector<TrainingImage> images;
    images.reserve(annotated.size());
    for (const FrameKey& key : annotated) images.push_back(TrainingImage{key.source, key.frame, {}, {}});

    const size_t batch = 32;
    PedestrianDetector detector;
    if (!detector.install_model(tuning.model)) {
        error = "the model built for tuning has no trees";
        return false;
    }
    detector.apply_tuning(0.0f, 0.0f);
    // The frames are shared out over the threads; each detection runs on one.
    detector.thread_count = 1;
    DetectionFrames detections;
    const bool read = for_each_image_batch(images, batch,
        [&](size_t first, const std::vector<cv::Mat>& frames) {
            std::vector<std::vector<DetectionBox>> found(frames.size());
            parallel_for_workers(frames.size(), tuning.thread_count, [&](size_t i, int32_t) {
                found[i] = detector.detect(frames[i]);
            });
            for (size_t i = 0; i < frames.size(); ++i) {
                std::vector<ScoredBox>& boxes = detections[FrameKey{images[first + i].source, images[first + i].frame}];
                for (const DetectionBox& b : found[i]) {
                    boxes.push_back(ScoredBox{EvalBox{static_cast<double>(b.left), static_cast<double>(b.top),
                                                      static_cast<double>(b.width), static_cast<double>(b.height)},
                                              b.score});
                }
            }
        },
        error);
    if (!read) return false;
    result = evaluate_detections(truth, annotated, detections, EvaluationSettings{});
    if (result.curve.empty()) {
        error = tuning.truth_path + ": no person to tune the threshold on";
        return false;
    }
    // The curve's scores are r_T - floor; points come in falling score.
    size_t chosen = 0;
    for (size_t i = 1; i < result.curve.size(); ++i) {
        if (result.curve[i].fppi <= tuning.target_fppi) chosen = i;
    }
    double score = chosen == 0 ? result.curve.size() > 1 ? result.curve[1].score : 0.0
                               : result.curve[chosen].score;
    const double lower = chosen + 1 < result.curve.size() ? result.curve[chosen + 1].score : 0.0;
    threshold = static_cast<float>((score + lower) / 2.0 + tuning.floor);
    return true;
}

}  // namespace zelnor
