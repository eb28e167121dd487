#pragma once
// Builds a boosted-tree model directly in a detector's fields, for tests
// that need a precise model without writing a file.
#include <cstdint>
#include <memory>
#include <vector>

#include "detector/pedestrian_detector.h"

namespace zelnor_test {

using namespace zelnor;

struct TreeModel {
    int32_t nodes_per_tree = 3;
    std::vector<int32_t> node_feature;  // N per tree
    std::vector<float> node_threshold;
    std::vector<int32_t> node_child;
    std::vector<float> node_value;
    int32_t terms_per_feature = 1;
    std::vector<int32_t> term_count;  // one per feature
    std::vector<int32_t> term_cell;   // terms_per_feature per feature
    std::vector<float> term_weight;

    // A feature of one term: weight times one cell.
    int32_t add_cell_feature(int32_t cell, float weight = 1.0f) {
        term_count.push_back(1);
        for (int32_t m = 0; m < terms_per_feature; ++m) {
            term_cell.push_back(m == 0 ? cell : 0);
            term_weight.push_back(m == 0 ? weight : 0.0f);
        }
        return static_cast<int32_t>(term_count.size()) - 1;
    }

    // A depth-1 tree in 3 slots: below the threshold slot 1, else slot 2.
    void add_stump(int32_t feature, float threshold, float below, float not_below) {
        node_feature.insert(node_feature.end(), {feature, 0, 0});
        node_threshold.insert(node_threshold.end(), {threshold, 0.0f, 0.0f});
        node_child.insert(node_child.end(), {2, 0, 0});
        node_value.insert(node_value.end(), {0.0f, below, not_below});
    }

    // A one-leaf tree in 3 slots (the other two unreachable).
    void add_leaf(float value) {
        node_feature.insert(node_feature.end(), {987654, 0, 0});
        node_threshold.insert(node_threshold.end(), {0.0f, 0.0f, 0.0f});
        node_child.insert(node_child.end(), {0, 0, 0});
        node_value.insert(node_value.end(), {value, 0.0f, 0.0f});
    }
};

template <typename T>
std::unique_ptr<T[]> copy_array(const std::vector<T>& v) {
    std::unique_ptr<T[]> a(new T[v.empty() ? 1 : v.size()]);
    for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
    return a;
}

inline void install(PedestrianDetector& d, const TreeModel& m) {
    d.nodes_per_tree = m.nodes_per_tree;
    d.tree_count = static_cast<int32_t>(m.node_child.size()) / m.nodes_per_tree;
    d.terms_per_feature = m.terms_per_feature;
    d.feature_count = static_cast<int32_t>(m.term_count.size());
    d.node_feature = copy_array(m.node_feature);
    d.node_threshold = copy_array(m.node_threshold);
    d.node_child = copy_array(m.node_child);
    d.node_value = copy_array(m.node_value);
    d.node_value_loaded = copy_array(m.node_value);
    d.term_count = copy_array(m.term_count);
    d.term_cell = copy_array(m.term_cell);
    d.term_weight = copy_array(m.term_weight);
}

}  // namespace zelnor_test
