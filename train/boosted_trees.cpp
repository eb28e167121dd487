#include "train/boosted_trees.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "train/feature_bins.h"
#include "channels/parallel_for.h"

namespace zelnor {

namespace {

// A node split: feature and the index of its edge (-1 when the feature has
// no edge; every value then goes to the second child).
struct Split {
    int32_t feature = 0;
    int32_t edge = -1;
    double cost = std::numeric_limits<double>::infinity();
};

// Weight histograms of one node: bin b holds [negative weight, positive weight].
using Histogram = std::vector<double>;

Split best_split_of(const Histogram& histogram, int32_t feature, int32_t edge_count) {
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

Split lowest_cost(const std::vector<Split>& splits) {
    Split best = splits.front();
    for (const Split& s : splits) {
        if (s.cost < best.cost) best = s;
    }
    return best;
}

float threshold_of(const FeatureBins& bins, const Split& split) {
    return split.edge < 0 ? -FLT_MAX : bins.edges[split.feature][split.edge];
}

float leaf_value(double positive, double negative, double limit) {
    constexpr double kTiny = 1e-12;  // keeps an empty side finite before clamping
    const double h = 0.5 * std::log((positive + kTiny) / (negative + kTiny));
    return static_cast<float>(std::max(-limit, std::min(limit, h)));
}

// Fixed blocks of samples, so sums over samples have one order whatever
// the thread count.
constexpr size_t kBlock = 4096;

class TreeFitter {
public:
    TreeFitter(const FeatureBins& bins, const std::vector<uint8_t>& codes, size_t positives,
               size_t count, const BoostingOptions& options)
        : bins_(bins), codes_(codes), positives_(positives), count_(count), options_(options),
          side_(count), leaf_(count) {}

    DepthTwoTree fit(std::vector<double>& weights) {
        DepthTwoTree tree;
        const Split root = choose_root(weights);
        tree.feature[0] = root.feature;
        tree.threshold[0] = threshold_of(bins_, root);
        route_root(root);
        Split children[2];
        choose_children(weights, children);
        for (int32_t k = 0; k < 2; ++k) {
            tree.feature[1 + k] = children[k].feature;
            tree.threshold[1 + k] = threshold_of(bins_, children[k]);
        }
        route_children(children);
        double positive[4] = {0, 0, 0, 0};
        double negative[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < count_; ++i) (i < positives_ ? positive : negative)[leaf_[i]] += weights[i];
        for (int32_t l = 0; l < 4; ++l) tree.leaf[l] = leaf_value(positive[l], negative[l], options_.leaf_limit);
        reweight(tree, weights);
        return tree;
    }

private:
    int32_t edge_count(size_t f) const { return static_cast<int32_t>(bins_.edges[f].size()); }
    const uint8_t* codes_of(size_t f) const { return codes_.data() + f * count_; }
    size_t label(size_t i) const { return i < positives_ ? 1 : 0; }

    Split choose_root(const std::vector<double>& weights) {
        std::vector<Split> splits(bins_.edges.size());
        parallel_for(static_cast<int32_t>(splits.size()), options_.thread_count, [&](int32_t f) {
            Histogram histogram(size_t{2} * 256, 0.0);
            const uint8_t* code = codes_of(f);
            for (size_t i = 0; i < count_; ++i) histogram[2 * static_cast<size_t>(code[i]) + label(i)] += weights[i];
            splits[f] = best_split_of(histogram, static_cast<int32_t>(f), edge_count(f));
        });
        return lowest_cost(splits);
    }

    void choose_children(const std::vector<double>& weights, Split children[2]) {
        std::vector<Split> splits(2 * bins_.edges.size());
        parallel_for(static_cast<int32_t>(bins_.edges.size()), options_.thread_count, [&](int32_t f) {
            Histogram histogram[2] = {Histogram(size_t{2} * 256, 0.0), Histogram(size_t{2} * 256, 0.0)};
            const uint8_t* code = codes_of(f);
            for (size_t i = 0; i < count_; ++i) histogram[side_[i]][2 * static_cast<size_t>(code[i]) + label(i)] += weights[i];
            for (int32_t k = 0; k < 2; ++k) {
                splits[2 * f + k] = best_split_of(histogram[k], static_cast<int32_t>(f), edge_count(f));
            }
        });
        for (int32_t k = 0; k < 2; ++k) {
            std::vector<Split> side_splits;
            for (size_t f = 0; f < bins_.edges.size(); ++f) side_splits.push_back(splits[2 * f + k]);
            children[k] = lowest_cost(side_splits);
        }
    }

    // side_[i] = 0 when sample i goes to the root's first child.
    void route_root(const Split& split) {
        const uint8_t* code = codes_of(static_cast<size_t>(split.feature));
        for (size_t i = 0; i < count_; ++i) side_[i] = split.edge < 0 || code[i] > split.edge ? 1 : 0;
    }

    void route_children(const Split children[2]) {
        const uint8_t* code[2] = {codes_of(static_cast<size_t>(children[0].feature)),
                                  codes_of(static_cast<size_t>(children[1].feature))};
        for (size_t i = 0; i < count_; ++i) {
            const int32_t s = side_[i];
            const int32_t edge = children[s].edge;
            leaf_[i] = static_cast<uint8_t>(2 * s + (edge < 0 || code[s][i] > edge ? 1 : 0));
        }
    }

    void reweight(const DepthTwoTree& tree, std::vector<double>& weights) {
        const size_t blocks = (count_ + kBlock - 1) / kBlock;
        std::vector<double> block_sums(blocks, 0.0);
        parallel_for(static_cast<int32_t>(blocks), options_.thread_count, [&](int32_t b) {
            double sum = 0.0;
            for (size_t i = b * kBlock; i < std::min(count_, (b + 1) * kBlock); ++i) {
                const double margin = (i < positives_ ? 1.0 : -1.0) * tree.leaf[leaf_[i]];
                weights[i] *= std::exp(-margin);
                sum += weights[i];
            }
            block_sums[b] = sum;
        });
        double total = 0.0;
        for (double s : block_sums) total += s;
        if (!(total > 0.0)) return;
        for (double& w : weights) w /= total;
    }

    const FeatureBins& bins_;
    const std::vector<uint8_t>& codes_;
    size_t positives_;
    size_t count_;
    const BoostingOptions& options_;
    std::vector<uint8_t> side_;
    std::vector<uint8_t> leaf_;
};

}  // namespace

std::vector<DepthTwoTree> train_boosted_trees(const SampleSet& positives,
                                              const SampleSet& negatives,
                                              const BoostingOptions& options) {
    if (positives.size() == 0 || negatives.size() == 0) return {};
    const FeatureBins bins = choose_feature_bins(positives, negatives, options.bin_count,
                                                 options.bin_samples, options.thread_count);
    const std::vector<uint8_t> codes = quantise_samples(bins, positives, negatives, options.thread_count);
    const size_t count = positives.size() + negatives.size();
    std::vector<double> weights(count);
    for (size_t i = 0; i < count; ++i) {
        weights[i] = i < positives.size() ? 0.5 / static_cast<double>(positives.size())
                                          : 0.5 / static_cast<double>(negatives.size());
    }
    TreeFitter fitter(bins, codes, positives.size(), count, options);
    std::vector<DepthTwoTree> trees;
    for (int32_t t = 0; t < options.tree_count; ++t) {
        trees.push_back(fitter.fit(weights));
        if (options.progress) options.progress(t + 1);
    }
    return trees;
}

float tree_output(const DepthTwoTree& tree, const float* features) {
    const int32_t k = tree.threshold[0] > features[tree.feature[0]] ? 0 : 1;
    const int32_t l = tree.threshold[1 + k] > features[tree.feature[1 + k]] ? 0 : 1;
    return tree.leaf[2 * k + l];
}

double forest_score(const std::vector<DepthTwoTree>& trees, const float* features) {
    double score = 0.0;
    for (const DepthTwoTree& tree : trees) score += static_cast<double>(tree_output(tree, features));
    return score;
}

}  // namespace zelnor
