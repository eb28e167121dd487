#pragma once
// Real AdaBoost over decision trees of a fixed depth on the features of a
// feature family.
//
// Each round fits one tree to the current sample weights, level by level:
// every node takes the feature and bin edge that minimise
// Z = sum over its two parts of 2 * sqrt(W+ * W-) (the real AdaBoost bound
// on the training loss), found on bin histograms of the weights, among the
// features drawn for that tree (a random share of the family, the same for
// all its nodes). A leaf predicts h = 0.5 * ln(W+ / W-) of its samples,
// clamped to [-leaf_limit, leaf_limit], and every weight is multiplied by
// exp(-y h) and renormalised. Positives and negatives start with half the
// total weight each.
//
// Deterministic: the same samples, options and seed give the same trees for
// every thread count (every sum is formed in one fixed order; ties go to the
// lower feature, then the lower edge).
#include <cstdint>
#include <functional>
#include <vector>

#include "train/feature_family.h"
#include "train/sample_set.h"

namespace zelnor {

// A complete binary tree in heap order: inner node k (k < 2^depth - 1) has
// the children 2k + 1 (values below threshold[k]) and 2k + 2 (the others);
// leaf l is reached as node 2^depth - 1 + l. feature[k] indexes the family.
struct DecisionTree {
    int32_t depth = 2;
    std::vector<int32_t> feature;
    std::vector<float> threshold;
    std::vector<float> leaf;
};

struct BoostingOptions {
    int32_t tree_count = 32;
    int32_t depth = 2;
    int32_t bin_count = 256;
    size_t bin_samples = 10000;    // per class, for choosing the bin edges
    double feature_fraction = 1.0; // share of the family drawn for each tree
    uint64_t seed = 1;             // draws the features of each tree
    double leaf_limit = 4.0;
    int32_t thread_count = 1;
    // Called after every tree with the number of trees done.
    std::function<void(int32_t trees_done)> progress;
};

// No trees when either set is empty. Samples hold cells; the trees test
// features of family.
std::vector<DecisionTree> train_boosted_trees(const SampleSet& positives, const SampleSet& negatives,
                                              const FeatureFamily& family, const BoostingOptions& options);

// The leaf value the tree gives a window's cells (the detector's walk:
// "threshold > value" goes to the first child).
float tree_output(const DecisionTree& tree, const FeatureFamily& family, const float* cells);

// Sum of the outputs of all trees, in double precision as the detector adds them.
double forest_score(const std::vector<DecisionTree>& trees, const FeatureFamily& family, const float* cells);

}  // namespace zelnor
