/*
 * Trains a boosted forest of fixed-depth trees that separates positive from negative samples, and
 * scores new samples with it. train_boosted_trees() turns feature values into byte codes once,
 * then calls TreeFitter::fit() for one tree after another. The weights link the trees: fit()
 * raises those of samples its tree got wrong, so the next tree attends to them more. Positives
 * come first in the sample order, so an index below their count is the label. Sums over samples
 * are taken in a fixed order, so that the thread count does not change their rounding.
 */
#include "train/boosted_trees.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "base/parallel_for.h"
#include "train/feature_bins.h"
#include "train/random_source.h"

namespace zelnor {

namespace {

// A node split: feature and the index of its edge (-1 when the feature has
// no edge; every value then goes to the second child).
struct Split {
    int32_t feature = 0;
    int32_t edge = -1;
    double cost = std::numeric_limits<double>::infinity();
};

// Weight histogram of one node: bin b holds [negative weight, positive weight].
using Histogram = std::vector<double>;
constexpr size_t kBinSlots = 2 * 256;

Split best_split_of(const double* histogram, int32_t feature, int32_t edge_count) {
    double total_neg = 0.0;
    double total_pos = 0.0;
    for (int32_t b = 0; b <= edge_count; ++b) {
        total_neg += histogram[2 * static_cast<size_t>(b)];
        total_pos += histogram[2 * static_cast<size_t>(b) + 1];
    }
    Split best;
    best.feature = feature;
    double left_neg = 0.0;
    double left_pos = 0.0;
    // Edge k sends bins 0 to k to the first child. The cost is 0 when both children are pure. With
    // [negative, positive] bins [0.1, 0.4] and [0.4, 0.1], splitting between them costs 0.2 + 0.2
    // = 0.4, against sqrt(0.5 * 0.5) = 0.5 unsplit.
    for (int32_t k = 0; k < edge_count; ++k) {
        left_neg += histogram[2 * static_cast<size_t>(k)];
        left_pos += histogram[2 * static_cast<size_t>(k) + 1];
        const double cost = std::sqrt(left_neg * left_pos) +
                            std::sqrt((total_neg - left_neg) * (total_pos - left_pos));
        if (cost < best.cost) {
            best.cost = cost;
            best.edge = k;
        }
    }
    return best;
}

float leaf_value(double positive, double negative, double limit) {
    constexpr double kTiny = 1e-12;  // keeps an empty side finite before clamping
    // Half the log odds: weights 0.4 and 0.1 give 0.5 * ln 4, about 0.69. A leaf that no sample
    // reached gives 0.
    const double h = 0.5 * std::log((positive + kTiny) / (negative + kTiny));
    return static_cast<float>(std::max(-limit, std::min(limit, h)));
}

// Fixed blocks of samples, so sums over samples have one order whatever
// the thread count.
constexpr size_t kBlock = 4096;

// Fits one tree per call of fit(), reusing node_ and carrying the random state on. The bins, codes
// and options are held by reference and must outlive it.
class TreeFitter {
public:
    TreeFitter(const FeatureBins& bins, const std::vector<uint8_t>& codes, size_t positives,
               size_t count, const BoostingOptions& options)
        : bins_(bins), codes_(codes), positives_(positives), count_(count), options_(options),
          node_(count), random_(options.seed ^ 0x7F4A7C15ull) {}

    DecisionTree fit(std::vector<double>& weights) {
        const int32_t depth = options_.depth;
        DecisionTree tree;
        tree.depth = depth;
        // Depth 3 gives 7 inner nodes and 8 leaves. Nodes are stored level by level, so level 2
        // starts at index 3.
        const size_t inner = (size_t{1} << depth) - 1;
        tree.feature.assign(inner, 0);
        tree.threshold.assign(inner, 0.0f);
        tree.leaf.assign(inner + 1, 0.0f);
        const std::vector<int32_t> drawn = draw_features();
        std::fill(node_.begin(), node_.end(), 0);  // index within the level
        for (int32_t level = 0; level < depth; ++level) {
            const std::vector<Split> splits = choose_level(weights, drawn, size_t{1} << level);
            const size_t first = (size_t{1} << level) - 1;
            for (size_t n = 0; n < splits.size(); ++n) {
                tree.feature[first + n] = splits[n].feature;
                // tree_output() takes the second child unless the threshold is above the value, so
                // -FLT_MAX sends finite values there, as route() does for edge -1.
                tree.threshold[first + n] =
                    splits[n].edge < 0 ? -FLT_MAX : bins_.edges[splits[n].feature][splits[n].edge];
            }
            route(splits);
        }
        std::vector<double> positive(inner + 1, 0.0);
        std::vector<double> negative(inner + 1, 0.0);
        // After the last route() node_ holds leaf numbers, so the weights can be summed straight
        // into the leaves.
        for (size_t i = 0; i < count_; ++i) (i < positives_ ? positive : negative)[node_[i]] += weights[i];
        for (size_t l = 0; l <= inner; ++l) tree.leaf[l] = leaf_value(positive[l], negative[l], options_.leaf_limit);
        reweight(tree, weights);
        return tree;
    }

private:
    int32_t edge_count(size_t f) const { return static_cast<int32_t>(bins_.edges[f].size()); }
    const uint8_t* codes_of(size_t f) const { return codes_.data() + f * count_; }
    size_t label(size_t i) const { return i < positives_ ? 1 : 0; }

    // The features this tree may test, in rising order.
    std::vector<int32_t> draw_features() {
        const size_t total = bins_.edges.size();
        std::vector<int32_t> all(total);
        for (size_t f = 0; f < total; ++f) all[f] = static_cast<int32_t>(f);
        if (options_.feature_fraction >= 1.0) return all;
        const size_t keep = std::max<size_t>(1, static_cast<size_t>(options_.feature_fraction * static_cast<double>(total)));
        // A partial shuffle: after keep swaps the front holds a random choice without repeats. A
        // fraction of 0.25 of 10 features keeps 2.
        for (size_t i = 0; i < keep; ++i) std::swap(all[i], all[i + random_.below(total - i)]);
        all.resize(keep);
        std::sort(all.begin(), all.end());
        return all;
    }

    // The best split of every node of a level of the given width.
    std::vector<Split> choose_level(const std::vector<double>& weights, const std::vector<int32_t>& drawn,
                                    size_t width) {
        std::vector<Split> per_feature(drawn.size() * width);
        // Each feature fills its own histogram and its own slots of per_feature, so the threads do
        // not write to the same place.
        parallel_for(static_cast<int32_t>(drawn.size()), options_.thread_count, [&](int32_t d) {
            const size_t f = static_cast<size_t>(drawn[static_cast<size_t>(d)]);
            Histogram histogram(width * kBinSlots, 0.0);
            const uint8_t* code = codes_of(f);
            for (size_t i = 0; i < count_; ++i) {
                // A positive sample in node 1 with code 3 lands in slot 512 + 6 + 1 = 519.
                histogram[node_[i] * kBinSlots + 2 * static_cast<size_t>(code[i]) + label(i)] += weights[i];
            }
            for (size_t n = 0; n < width; ++n) {
                per_feature[static_cast<size_t>(d) * width + n] =
                    best_split_of(histogram.data() + n * kBinSlots, static_cast<int32_t>(f), edge_count(f));
            }
        });
        std::vector<Split> best(width);
        for (size_t n = 0; n < width; ++n) {
            best[n] = per_feature[n];
            for (size_t d = 0; d < drawn.size(); ++d) {
                // The comparison is strict and runs in rising feature order, so the lowest feature
                // wins a tie whichever thread finished first.
                if (per_feature[d * width + n].cost < best[n].cost) best[n] = per_feature[d * width + n];
            }
        }
        return best;
    }

    // Every sample moves to its child on the next level.
    void route(const std::vector<Split>& splits) {
        for (size_t i = 0; i < count_; ++i) {
            const Split& s = splits[node_[i]];
            // Training compares codes, while tree_output() compares real values. For both to pick
            // the same child, a code above k has to mean a value at or above edge k.
            const bool second = s.edge < 0 || codes_of(static_cast<size_t>(s.feature))[i] > s.edge;
            node_[i] = 2 * node_[i] + (second ? 1 : 0);
        }
    }

    void reweight(const DecisionTree& tree, std::vector<double>& weights) {
        const size_t blocks = (count_ + kBlock - 1) / kBlock;
        std::vector<double> block_sums(blocks, 0.0);
        parallel_for(static_cast<int32_t>(blocks), options_.thread_count, [&](int32_t b) {
            double sum = 0.0;
            for (size_t i = b * kBlock; i < std::min(count_, (b + 1) * kBlock); ++i) {
                // node_ still names the sample's leaf from fit(). With a leaf value of 0.69, a
                // positive's weight is about halved and a negative's about doubled.
                const double margin = (i < positives_ ? 1.0 : -1.0) * tree.leaf[node_[i]];
                weights[i] *= std::exp(-margin);
                sum += weights[i];
            }
            block_sums[b] = sum;
        });
        double total = 0.0;
        for (double s : block_sums) total += s;
        // This also holds for a NaN total; the weights are then left unscaled instead of being
        // divided by it.
        if (!(total > 0.0)) return;
        for (double& w : weights) w /= total;
    }

    const FeatureBins& bins_;
    const std::vector<uint8_t>& codes_;
    size_t positives_;
    size_t count_;
    const BoostingOptions& options_;
    std::vector<uint32_t> node_;
    RandomSource random_;
};

}  // namespace

std::vector<DecisionTree> train_boosted_trees(const SampleSet& positives, const SampleSet& negatives,
                                              const FeatureFamily& family, const BoostingOptions& options) {
    // Without both classes there is nothing to separate, and the starting weights would divide by
    // zero.
    if (positives.size() == 0 || negatives.size() == 0) return {};
    const FeatureBins bins = choose_feature_bins(positives, negatives, family, options.bin_count,
                                                 options.bin_samples, options.thread_count);
    const std::vector<uint8_t> codes = quantise_samples(bins, family, positives, negatives, options.thread_count);
    const size_t count = positives.size() + negatives.size();
    std::vector<double> weights(count);
    for (size_t i = 0; i < count; ++i) {
        // Both classes start with half of the total weight: 100 positives get 0.005 apiece and
        // 10000 negatives 0.00005.
        weights[i] = i < positives.size() ? 0.5 / static_cast<double>(positives.size())
                                          : 0.5 / static_cast<double>(negatives.size());
    }
    TreeFitter fitter(bins, codes, positives.size(), count, options);
    std::vector<DecisionTree> trees;
    for (int32_t t = 0; t < options.tree_count; ++t) {
        trees.push_back(fitter.fit(weights));
        if (options.progress) options.progress(t + 1);
    }
    return trees;
}

float tree_output(const DecisionTree& tree, const FeatureFamily& family, const float* cells) {
    const size_t inner = tree.feature.size();
    // The children of node k are 2k + 1 and 2k + 2. At depth 2, going second and then first visits
    // 0, 2 and 5, and 5 - 3 is leaf 2, the same number route() gives.
    size_t k = 0;
    while (k < inner) {
        const float v = feature_value(family, tree.feature[k], cells);
        k = 2 * k + (tree.threshold[k] > v ? 1 : 2);
    }
    return tree.leaf[k - inner];
}

double forest_score(const std::vector<DecisionTree>& trees, const FeatureFamily& family, const float* cells) {
    double score = 0.0;
    for (const DecisionTree& tree : trees) score += static_cast<double>(tree_output(tree, family, cells));
    return score;
}

}  // namespace zelnor
