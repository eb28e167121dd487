#pragma once
// Quantisation of features for the tree search: per feature up to
// bin_count - 1 split candidates ("edges"), taken at evenly spaced ranks of
// the pooled training values, so that bins hold similar numbers of samples
// however skewed a channel is. A value's bin is the number of edges not
// above it, so "value < edges[k]" holds exactly when "bin <= k": a split
// learnt on bins is the node test "threshold > value" with threshold
// edges[k], and training and detection take the same branch.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "train/feature_family.h"
#include "train/sample_set.h"

namespace zelnor {

struct FeatureBins {
    std::vector<std::vector<float>> edges;  // per feature, strictly rising
};

// Edges from at most max_samples samples of each class (evenly strided
// subsets when a class is larger). bin_count is at most 256.
// Samples hold cells; the features are those of family.
FeatureBins choose_feature_bins(const SampleSet& positives, const SampleSet& negatives,
                                const FeatureFamily& family, int32_t bin_count, size_t max_samples,
                                int32_t thread_count);

// Bin codes of every sample, feature-major: code of feature f of sample i at
// f * sample_count + i, positives first, then negatives.
std::vector<uint8_t> quantise_samples(const FeatureBins& bins, const FeatureFamily& family,
                                      const SampleSet& positives, const SampleSet& negatives,
                                      int32_t thread_count);

}  // namespace zelnor
