// Fuzz target: any bytes as a model file. read_model must accept or refuse
// them without a crash, an undefined operation or a leak, allocate only for
// the numbers the bytes hold, and accept only models detection can run on:
// an accepted model is installed and scans a small frame.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/core.hpp>

#include "detector/model_reader.h"
#include "detector/pedestrian_detector.h"

using namespace zelnor;

namespace {

constexpr int32_t kShrink = 4;

// What an accepted model must satisfy for the classifier to stay in bounds.
void check_accepted(const ModelData& m) {
    const int64_t nodes = static_cast<int64_t>(m.nodes_per_tree) * m.tree_count;
    const int64_t terms = static_cast<int64_t>(m.terms_per_feature) * m.feature_count;
    if (m.tree_count < 1 || m.nodes_per_tree < 1 || static_cast<int64_t>(m.node_child.size()) != nodes ||
        static_cast<int64_t>(m.node_value.size()) != nodes || static_cast<int64_t>(m.term_cell.size()) != terms ||
        static_cast<int64_t>(m.term_count.size()) != m.feature_count) {
        std::abort();
    }
    for (int32_t t = 0; t < m.tree_count; ++t) {
        const size_t root = static_cast<size_t>(t) * static_cast<size_t>(m.nodes_per_tree);
        const int32_t child = m.node_child[root];
        if (child != 0 && (child < 1 || child >= m.nodes_per_tree)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // fmemopen of an empty buffer fails; an empty model is one case anyway.
    static const char kEmpty = '\0';
    std::FILE* file = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r")
                               : fmemopen(const_cast<char*>(&kEmpty), 1, "r");
    if (file == nullptr) return 0;
    ModelData model;
    std::string error;
    const bool accepted = read_model(file, kShrink, model, error);
    std::fclose(file);
    if (accepted) {
        check_accepted(model);
        // Whatever the accepted trees and terms hold, the scan stays within
        // its arrays: one detection on a frame just larger than the window.
        PedestrianDetector detector;
        detector.thread_count = 1;
        if (!detector.install_model(model)) std::abort();
        detector.apply_tuning(-1e30f, 0.0f);
        const cv::Mat frame(std::min(model.window_height + 3, 80), std::min(model.window_width + 5, 80), CV_8UC3,
                            cv::Scalar(40, 140, 220));
        for (const DetectionBox& box : detector.detect(frame)) {
            if (box.width <= 0 || box.height <= 0) std::abort();
        }
    } else if (error.empty()) {
        std::abort();  // a refusal always says why
    }
    return 0;
}
