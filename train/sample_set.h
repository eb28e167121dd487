#pragma once
// SampleSet: the feature vectors of one class of training windows, stored
// sample after sample in one block (feature_count values each).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelnor {

struct SampleSet {
    int32_t feature_count = 0;
    std::vector<float> values;

    size_t size() const {
        return feature_count > 0 ? values.size() / static_cast<size_t>(feature_count) : 0;
    }
    const float* sample(size_t index) const {
        return values.data() + index * static_cast<size_t>(feature_count);
    }
    void append(const float* features) {
        values.insert(values.end(), features, features + feature_count);
    }
};

}  // namespace zelnor
