#include "train/operating_point.h"

#include <cmath>
#include <opencv2/core.hpp>

#include "detector/pedestrian_detector.h"
#include "eval/ground_truth_file.h"
#include "train/detector_pool.h"
#include "train/image_batches.h"
#include "train/parallel_workers.h"

namespace {

void shift_leaves(ModelData& model, int32_t tree, float shift) {
    const size_t first = static_cast<size_t>(tree) * static_cast<size_t>(model.nodes_per_tree);
    for (size_t k = first; k < first + static_cast<size_t>(model.nodes_per_tree); ++k) {
        if (model.node_child[k] == 0) model.node_value[k] += shift;
    }
}

}  // namespace

void fold_operating_point(ModelData& model, float rejection_level, float threshold) {
    if (model.tree_count <= 0) return;
    shift_leaves(model, 0, -rejection_level);
    shift_leaves(model, model.tree_count - 1, rejection_level - threshold);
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
    for (const FrameKey& key : annotated) images.push_back(TrainingImage{key.source, key.frame, {}, {}});

    const size_t batch = 32;
    DetectorPool pool(parallel_worker_count(batch, tuning.thread_count), tuning.model_path);
    DetectionFrames detections;
    bool loaded = true;
    const bool read = for_each_image_batch(images, batch,
        [&](size_t first, const std::vector<cv::Mat>& frames) {
            std::vector<std::vector<DetectionBox>> found(frames.size());
            parallel_for_workers(frames.size(), tuning.thread_count, [&](size_t i, int32_t worker) {
                PedestrianDetector* detector = pool.at(worker);
                if (detector == nullptr) return;
                detector->apply_tuning(0.0f, 0.0f);
                found[i] = detector->detect(frames[i]);
            });
            if (pool.at(0) == nullptr) loaded = false;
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
    if (!loaded) {
        error = tuning.model_path + ": the model written for tuning does not load";
        return false;
    }
    result = evaluate_detections(truth, annotated, detections, EvaluationSettings{});
    if (result.curve.empty()) {
        error = tuning.truth_path + ": no person to tune the threshold on";
        return false;
    }
    // The curve's scores are r_T - rejection_level; points come in falling score.
    size_t chosen = 0;
    for (size_t i = 1; i < result.curve.size(); ++i) {
        if (result.curve[i].fppi <= tuning.target_fppi) chosen = i;
    }
    double score = chosen == 0 ? result.curve.size() > 1 ? result.curve[1].score : 0.0
                               : result.curve[chosen].score;
    const double lower = chosen + 1 < result.curve.size() ? result.curve[chosen + 1].score : 0.0;
    threshold = static_cast<float>((score + lower) / 2.0 + tuning.rejection_level);
    return true;
}
