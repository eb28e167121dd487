#pragma once
// A random model of realistic size for the benchmark, written as a model
// file: tree_count depth-2 trees (7 node slots: root, two inner nodes, four
// leaves), every node testing its own one-term feature over one random
// window cell with weight 1. Each threshold is the value that cell takes in
// a random window of the frame's full-size level, so a split goes either
// way about as often as it does on real frames. Leaves add +-leaf_scale
// (+-leaf_scale/4 for mixed paths) minus leaf_drift: most windows drift
// below the cascade threshold after some dozens of trees, windows over
// consistent structure last longer, as with a trained detector.
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

struct RandomModelShape {
    int32_t tree_count = 2048;
    float leaf_scale = 0.3f;
    float leaf_drift = 0.07f;
    uint64_t seed = 1;
};

// Writes the model to path; false when the file could not be written.
bool write_random_model(const std::string& path, const cv::Mat& frame, const RandomModelShape& shape);
