/*
 * Turns real-valued features into byte codes in two passes. choose_feature_bins sorts a pooled
 * subset of each feature's values and picks its edges from them; quantise_samples then codes every
 * sample against those edges. Both passes read values through feature_value and match edges to
 * features by index, so they need the same family. Each parallel task writes only its own part of
 * the result, so no lock is needed.
 */
#include "train/feature_bins.h"

#include <algorithm>

#include "base/parallel_for.h"

namespace zelnor {

namespace {

// Indices of at most max_samples samples spread evenly over the set.
std::vector<size_t> strided_subset(size_t count, size_t max_samples) {
    std::vector<size_t> chosen;
    const size_t kept = std::min(count, max_samples);
    // Ten samples with max_samples 4 give indices 0, 2, 5 and 7. A set within the limit is taken
    // whole, and an empty one makes kept 0, so the division is never reached.
    for (size_t k = 0; k < kept; ++k) chosen.push_back(k * count / kept);
    return chosen;
}

uint8_t bin_of(const std::vector<float>& edges, float value) {
    // The cast loses nothing while bin_count stays within 256: at most 255 edges exist, so the
    // largest code is 255.
    return static_cast<uint8_t>(std::upper_bound(edges.begin(), edges.end(), value) - edges.begin());
}

}  // namespace

FeatureBins choose_feature_bins(const SampleSet& positives, const SampleSet& negatives,
                                const FeatureFamily& family, int32_t bin_count, size_t max_samples,
                                int32_t thread_count) {
    const std::vector<size_t> pos = strided_subset(positives.size(), max_samples);
    const std::vector<size_t> neg = strided_subset(negatives.size(), max_samples);
    const int32_t features = family.size();
    FeatureBins bins;
    bins.edges.resize(static_cast<size_t>(features));
    parallel_for(features, thread_count, [&](int32_t f) {
        std::vector<float> values;
        values.reserve(pos.size() + neg.size());
        for (size_t i : pos) values.push_back(feature_value(family, f, positives.sample(i)));
        for (size_t i : neg) values.push_back(feature_value(family, f, negatives.sample(i)));
        // With no samples the feature keeps an empty edge list, and every value then gets code 0.
        if (values.empty()) return;
        std::sort(values.begin(), values.end());
        std::vector<float>& edges = bins.edges[f];
        for (int32_t k = 1; k < bin_count; ++k) {
            // Ten values and four bins read ranks 2, 5 and 7. Equal values can repeat an edge,
            // which the test below drops, so a feature may end up with fewer bins.
            const float edge = values[static_cast<size_t>(k) * values.size() / static_cast<size_t>(bin_count)];
            // An edge at the minimum would leave its lower bin empty.
            if (edge > values.front() && (edges.empty() || edge > edges.back())) edges.push_back(edge);
        }
    });
    return bins;
}

std::vector<uint8_t> quantise_samples(const FeatureBins& bins, const FeatureFamily& family,
                                      const SampleSet& positives, const SampleSet& negatives,
                                      int32_t thread_count) {
    const size_t count = positives.size() + negatives.size();
    std::vector<uint8_t> codes(bins.edges.size() * count);
    // Blocks of samples whose cells stay in cache while every feature is read.
    constexpr size_t kBlock = 64;
    // Rounded up: 130 samples make three blocks, the last holding two.
    const size_t blocks = (count + kBlock - 1) / kBlock;
    parallel_for(static_cast<int32_t>(blocks), thread_count, [&](int32_t b) {
        const size_t first = static_cast<size_t>(b) * kBlock;
        const size_t end = std::min(count, first + kBlock);
        for (size_t f = 0; f < bins.edges.size(); ++f) {
            uint8_t* out = codes.data() + f * count;
            for (size_t i = first; i < end; ++i) {
                const float* cells = i < positives.size() ? positives.sample(i) : negatives.sample(i - positives.size());
                out[i] = bin_of(bins.edges[f], feature_value(family, static_cast<int32_t>(f), cells));
            }
        }
    });
    return codes;
}

}  // namespace zelnor
