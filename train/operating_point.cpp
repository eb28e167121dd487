/*
 * Turns a forest's raw scores into per-tree rejection bounds, writes them into the leaf values,
 * and measures where the final threshold should lie. rejection_trace and score_trace sum tree
 * outputs window by window and reduce them to one bound per tree; score_trace hands over to
 * dropping_trace when a drop share is set. fold_operating_point takes such a trace and a threshold
 * and shifts the model's leaves. tune_threshold expects a model already folded at tuning.floor,
 * runs the detector over annotated frames and adds the floor back to return raw scores.
 */
#include "train/operating_point.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/core.hpp>

#include "detector/pedestrian_detector.h"
#include "eval/ground_truth_file.h"
#include "base/parallel_for.h"
#include "train/image_batches.h"
#include "train/parallel_workers.h"
#include "train/window_features.h"
#include "train/window_geometry.h"

namespace zelnor {

namespace {

// The nodes of a tree fill nodes_per_tree consecutive entries, so tree 2 with 7 nodes per tree
// covers entries 14 to 20. A child index of 0 marks a leaf; other nodes keep their values, so only
// the output of the tree changes.
void shift_leaves(ModelData& model, int32_t tree, float shift) {
    const size_t first = static_cast<size_t>(tree) * static_cast<size_t>(model.nodes_per_tree);
    for (size_t k = first; k < first + static_cast<size_t>(model.nodes_per_tree); ++k) {
        if (model.node_child[k] == 0) model.node_value[k] += shift;
    }
}

}  // namespace

std::vector<float> rejection_trace(const std::vector<DecisionTree>& trees, const FeatureFamily& family,
                                   const SampleSet& positives, double margin, double cap, int32_t thread_count) {
    const size_t count = positives.size();
    // Running scores, sample by sample (one writer per sample).
    std::vector<double> lowest(trees.size() * count);
    parallel_for(static_cast<int32_t>(count), thread_count, [&](int32_t i) {
        double score = 0.0;
        for (size_t t = 0; t < trees.size(); ++t) {
            score += static_cast<double>(tree_output(trees[t], family, positives.sample(static_cast<size_t>(i))));
            lowest[t * count + static_cast<size_t>(i)] = score;
        }
    });
    std::vector<float> trace(trees.size(), static_cast<float>(cap));
    for (size_t t = 0; t < trees.size(); ++t) {
        // Starting at cap + margin yields the cap when there are no positives or all of them score
        // higher. With margin 2 and cap -20, a lowest running score of -19.5 gives -21.5, and one
        // of -10 gives -20.
        double least = cap + margin;
        for (size_t i = 0; i < count; ++i) least = std::min(least, lowest[t * count + i]);
        trace[t] = static_cast<float>(std::min(cap, least - margin));
    }
    return trace;
}

namespace {

// The trace that lets windows drop: per tree the lines min(S, high) + margin
// below the running score of every window in the range, the k_max + 1 lowest
// of them kept in rising order (ties by window), computed in chunks of trees
// so that memory stays at a few lines per window.
struct LowLine {
    double line;
    uint32_t window;
    bool operator<(const LowLine& other) const {
        return line < other.line || (line == other.line && window < other.window);
    }
};

// Works in three passes: final scores select the windows in range, chunks of trees yield each
// tree's lowest lines, and a binary search finds the largest common index into those lists that
// stays within the drop share.
std::vector<float> dropping_trace(const std::vector<DecisionTree>& trees, const FeatureFamily& family,
                                  const std::vector<const float*>& windows, float threshold,
                                  const ScoreRange& range, int32_t thread_count, ScoreTraceStats& stats) {
    const size_t tree_count = trees.size();
    std::vector<double> final_scores(windows.size());
    parallel_for(static_cast<int32_t>(windows.size()), thread_count, [&](int32_t i) {
        double score = 0.0;
        for (const DecisionTree& tree : trees) score += static_cast<double>(tree_output(tree, family, windows[i]));
        final_scores[static_cast<size_t>(i)] = score - static_cast<double>(threshold);
    });
    std::vector<uint32_t> kept;  // the windows in the range
    for (size_t i = 0; i < windows.size(); ++i) {
        if (final_scores[i] > range.low) kept.push_back(static_cast<uint32_t>(i));
    }
    const size_t n = kept.size();
    stats.in_range = n;
    std::vector<float> trace(tree_count, threshold);
    if (n == 0 || tree_count < 2) return trace;
    // Rounding down keeps the share an upper limit: drop 0.01 of 250 windows is 2.5, so 2 may fall
    // and 3 lines are listed per tree.
    const size_t allowed = static_cast<size_t>(std::floor(range.drop * static_cast<double>(n)));
    const size_t listed = std::min(n, allowed + 1);
    const size_t traced = tree_count - 1;  // the last tree ends at the threshold
    std::vector<std::vector<LowLine>> lowest(traced);
    std::vector<double> running(n, 0.0);
    constexpr size_t kChunk = 32;
    std::vector<double> lines(n * kChunk);
    for (size_t first = 0; first < traced; first += kChunk) {
        const size_t last = std::min(traced, first + kChunk);
        parallel_for(static_cast<int32_t>(n), thread_count, [&](int32_t j) {
            const size_t w = kept[static_cast<size_t>(j)];
            const double kept_above = std::min(final_scores[w], range.high) + range.margin;
            double score = running[static_cast<size_t>(j)];
            for (size_t t = first; t < last; ++t) {
                score += static_cast<double>(tree_output(trees[t], family, windows[w]));
                lines[(t - first) * n + static_cast<size_t>(j)] = score - kept_above;
            }
            running[static_cast<size_t>(j)] = score;
        });
        // Runs after the loop over windows because a tree's row must be complete before its lowest
        // lines can be picked; each task fills one slot of lowest.
        parallel_for(static_cast<int32_t>(last - first), thread_count, [&](int32_t c) {
            std::vector<LowLine> all(n);
            for (size_t j = 0; j < n; ++j) all[j] = LowLine{lines[static_cast<size_t>(c) * n + j], kept[j]};
            std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(listed), all.end());
            all.resize(listed);
            lowest[first + static_cast<size_t>(c)] = std::move(all);
        });
    }
    // The windows that fall below the trace when it runs at the (k+1)-th lowest line.
    std::vector<uint32_t> mark(windows.size(), 0);
    // A new stamp per call makes older marks stale without clearing the array, and a window that
    // falls at several trees is counted once.
    uint32_t stamp = 0;
    auto dropped_at = [&](size_t k) {
        ++stamp;
        size_t count = 0;
        for (const std::vector<LowLine>& list : lowest) {
            // The lists are sorted, so the scan can stop at the first line that is not below the
            // chosen one; windows tied with it do not count as dropped.
            for (size_t j = 0; j < k && list[j].line < list[k].line; ++j) {
                if (mark[list[j].window] != stamp) {
                    mark[list[j].window] = stamp;
                    ++count;
                }
            }
        }
        return count;
    };
    size_t good = 0;  // dropped_at(0) is 0; dropped_at rises with k
    // listed is past the end of the lists and is never tried itself. With listed 3 the search
    // tries 1, and if that fits the allowance tries 2; if 2 drops too many, good stays at 1.
    size_t bad = listed;
    while (bad - good > 1) {
        const size_t middle = (good + bad) / 2;
        (dropped_at(middle) <= allowed ? good : bad) = middle;
    }
    stats.dropped = dropped_at(good);
    for (size_t t = 0; t < traced; ++t) trace[t] = static_cast<float>(lowest[t][good].line);
    return trace;
}

}  // namespace

std::vector<float> score_trace(const std::vector<DecisionTree>& trees, const FeatureFamily& family,
                               const std::vector<const SampleSet*>& samples, float threshold,
                               const ScoreRange& range, int32_t thread_count, ScoreTraceStats* stats) {
    std::vector<const float*> windows;
    for (const SampleSet* set : samples) {
        for (size_t i = 0; i < set->size(); ++i) windows.push_back(set->sample(i));
    }
    ScoreTraceStats counted;
    if (range.drop > 0.0) {
        std::vector<float> trace = dropping_trace(trees, family, windows, threshold, range, thread_count, counted);
        if (stats != nullptr) *stats = counted;
        return trace;
    }
    // Blocks of windows, each with its own minima; the minimum does not
    // depend on the order, so the trace is the same for every thread count.
    constexpr size_t kBlock = 256;
    // Rounds up so that a last, partly filled block is included: 600 windows make 855 / 256 = 3
    // blocks.
    const size_t blocks = (windows.size() + kBlock - 1) / kBlock;
    const size_t tree_count = trees.size();
    std::vector<double> block_minima(blocks * tree_count, std::numeric_limits<double>::infinity());
    std::vector<size_t> block_in_range(blocks, 0);
    parallel_for(static_cast<int32_t>(blocks), thread_count, [&](int32_t b) {
        std::vector<double> running(tree_count);
        double* minima = block_minima.data() + static_cast<size_t>(b) * tree_count;
        for (size_t i = static_cast<size_t>(b) * kBlock; i < std::min(windows.size(), (b + 1) * kBlock); ++i) {
            double score = 0.0;
            for (size_t t = 0; t < tree_count; ++t) {
                score += static_cast<double>(tree_output(trees[t], family, windows[i]));
                running[t] = score;
            }
            const double final_score = score - static_cast<double>(threshold);
            // The range test needs the full sum, which is why the running scores are buffered
            // first and only merged into the minima below.
            if (!(final_score > range.low)) continue;
            ++block_in_range[static_cast<size_t>(b)];
            const double kept_above = std::min(final_score, range.high) + range.margin;
            for (size_t t = 0; t < tree_count; ++t) minima[t] = std::min(minima[t], running[t] - kept_above);
        }
    });
    std::vector<float> trace(tree_count, threshold);
    // Stops before the last tree, whose entry stays at the threshold; written as t + 1 so that an
    // empty forest does not wrap the unsigned count.
    for (size_t t = 0; t + 1 < tree_count; ++t) {
        double least = std::numeric_limits<double>::infinity();
        for (size_t b = 0; b < blocks; ++b) least = std::min(least, block_minima[b * tree_count + t]);
        // No window in the range: nothing to keep, reject at the final threshold.
        trace[t] = std::isfinite(least) ? static_cast<float>(least) : threshold;
    }
    for (size_t count : block_in_range) counted.in_range += count;
    if (stats != nullptr) *stats = counted;
    return trace;
}

// The shifts telescope: with trace -3, -1 and threshold 0.5 the three trees move by 3, -2 and
// -1.5, which sums to -0.5, the negated threshold. The leaves change in place, so folding the same
// model again would add the shifts a second time.
void fold_operating_point(ModelData& model, const std::vector<float>& trace, float threshold) {
    float before = 0.0f;  // the trace entry the running score is already shifted by
    for (int32_t t = 0; t < model.tree_count; ++t) {
        const float after = t + 1 == model.tree_count ? threshold : trace[static_cast<size_t>(t)];
        shift_leaves(model, t, before - after);
        before = after;
    }
}

bool tune_threshold(const ThresholdTuning& tuning, TunedThresholds& tuned, EvaluationResult& result,
                    std::string& error) {
    GroundTruthFrames truth;
    std::set<FrameKey> annotated;
    for (const TuningSet& set : tuning.sets) {
        GroundTruthFrames part;
        std::set<FrameKey> frames;
        if (!read_annotated_frames(set.truth_path, set.frames_path, part, frames, error)) return false;
        for (auto& [key, boxes] : part) {
            std::vector<GroundTruthBox>& joined = truth[key];
            joined.insert(joined.end(), boxes.begin(), boxes.end());
        }
        annotated.insert(frames.begin(), frames.end());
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
    // The floor is already in the leaves, so zero tuning values make box scores count from the
    // floor.
    detector.apply_tuning(0.0f, 0.0f);
    detector.level_padding = tuning.padding;
    // The frames are shared out over the threads; each detection runs on one.
    detector.thread_count = 1;
    DetectionFrames detections;
    const bool read = for_each_image_batch(images, batch,
        [&](size_t first, const std::vector<cv::Mat>& frames) {
            std::vector<std::vector<DetectionBox>> found(frames.size());
            std::vector<SampleSet> cells(frames.size(), SampleSet{window_feature_count(detector), {}});
            parallel_for_workers(frames.size(), tuning.thread_count, [&](size_t i, int32_t) {
                found[i] = detector.detect(frames[i]);
                if (tuning.windows == nullptr) return;
                const WindowShape shape = window_shape_of(detector);
                std::vector<float> features(static_cast<size_t>(cells[i].feature_count));
                // Takes the boxes in the order detect returned them and turns each back into a
                // window, reusing one feature buffer because append copies the values.
                for (size_t k = 0; k < std::min(found[i].size(), tuning.windows_per_image); ++k) {
                    const DetectionBox& b = found[i][k];
                    const EvalBox box{static_cast<double>(b.left), static_cast<double>(b.top),
                                      static_cast<double>(b.width), static_cast<double>(b.height)};
                    compute_window_features(detector, frames[i], window_for_box(box, shape), features.data());
                    cells[i].append(features.data());
                }
            });
            if (tuning.windows != nullptr) {
                // Appended after the workers are done, in frame order. Only values grows, so the
                // caller's feature_count must already match the detector's.
                for (const SampleSet& set : cells) {
                    tuning.windows->values.insert(tuning.windows->values.end(), set.values.begin(), set.values.end());
                }
            }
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
        error = "no person in the tuning frames to tune the threshold on";
        return false;
    }
    // The curve's scores are r_T - floor; points come in falling score.
    size_t chosen = 0;
    // Keeps the last point within the target. Index 0 means no later point qualified; the score
    // then falls back to point 1, or to 0 when the curve has no other point.
    for (size_t i = 1; i < result.curve.size(); ++i) {
        if (result.curve[i].fppi <= tuning.target_fppi) chosen = i;
    }
    double score = chosen == 0 ? result.curve.size() > 1 ? result.curve[1].score : 0.0
                               : result.curve[chosen].score;
    // Past the end of the curve the next score is 0, which is the floor. With floor -1, a chosen
    // score of 3 and a next one of 2 the threshold becomes 2.5 - 1 = 1.5.
    const double lower = chosen + 1 < result.curve.size() ? result.curve[chosen + 1].score : 0.0;
    tuned.threshold = static_cast<float>((score + lower) / 2.0 + tuning.floor);
    tuned.wide = tuning.floor;
    for (const CurvePoint& point : result.curve) {
        if (point.fppi >= tuning.wide_fppi) {
            tuned.wide = static_cast<float>(point.score + tuning.floor);
            break;
        }
    }
    return true;
}

}  // namespace zelnor
