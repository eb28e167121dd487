#pragma once
// Real AdaBoost over depth-2 decision trees on single features (cells).
//
// Each round fits one tree to the current sample weights: the root and then
// each of its two children take the feature and bin edge that minimise
// Z = sum over the resulting parts of 2 * sqrt(W+ * W-) (the real AdaBoost
// bound on the training loss), found on bin histograms of the weights. A
// leaf predicts h = 0.5 * ln(W+ / W-) of its samples, clamped to
// [-leaf_limit, leaf_limit], and every weight is multiplied by exp(-y h)
// and renormalised. Positives and negatives start with half the total
// weight each.
//
// Deterministic: the same samples and options give the same trees for every
// thread count (every sum is formed in one fixed order; ties go to the
// lower feature, then the lower edge).
#include <cstdint>
#include <functional>
#include <vector>

#include "train/sample_set.h"

namespace zelnor {

// Node 0 is the root; node 1 takes the values below threshold[0], node 2
// the others. Leaf 2k is reached from node 1 + k for values below its
// threshold, leaf 2k + 1 otherwise.
struct DepthTwoTree {
    int32_t feature[3] = {0, 0, 0};
    float threshold[3] = {0.0f, 0.0f, 0.0f};
    float leaf[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct BoostingOptions {
    int32_t tree_count = 32;
    int32_t bin_count = 256;
    size_t bin_samples = 10000;  // per class, for choosing the bin edges
    double leaf_limit = 4.0;
    int32_t thread_count = 1;
    // Called after every tree with the number of trees done.
    std::function<void(int32_t trees_done)> progress;
};

// No trees when either set is empty.
std::vector<DepthTwoTree> train_boosted_trees(const SampleSet& positives,
                                              const SampleSet& negatives,
                                              const BoostingOptions& options);

// The leaf value the tree gives a feature vector (the detector's walk:
// "threshold > value" goes to the first child).
float tree_output(const DepthTwoTree& tree, const float* features);

// Sum of the outputs of all trees, in double precision as the detector adds them.
double forest_score(const std::vector<DepthTwoTree>& trees, const float* features);

}  // namespace zelnor
