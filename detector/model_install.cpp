// Installing a model held in memory: the arrays are copied into the
// detector's fields and the compiled model is rebuilt.
#include <cstddef>

#include "detector/model_reader.h"
#include "detector/pedestrian_detector.h"

namespace zelnor {

namespace {

// Copies the arrays into owned storage of exactly their size.
template <typename T>
std::unique_ptr<T[]> to_owned_array(const std::vector<T>& values) {
    auto array = std::make_unique<T[]>(values.size());
    for (size_t i = 0; i < values.size(); ++i) array[i] = values[i];
    return array;
}

}  // namespace

bool PedestrianDetector::install_model(const ModelData& model) {
    if (!model_arrays_match_counts(model)) return false;
    window_width = model.window_width;
    window_height = model.window_height;
    box_scale = model.box_scale;
    color_channel_count = model.color_channel_count;
    orientation_channel_count = model.orientation_channel_count;
    magnitude_channel_count = model.magnitude_channel_count;
    channel_count = color_channel_count + magnitude_channel_count + orientation_channel_count;
    color_exponent = model.color_exponent;
    magnitude_exponent = model.magnitude_exponent;
    orientation_exponent = model.orientation_exponent;
    terms_per_feature = model.terms_per_feature;
    feature_count = model.feature_count;
    term_cell = to_owned_array(model.term_cell);
    term_weight = to_owned_array(model.term_weight);
    term_count = to_owned_array(model.term_count);
    nodes_per_tree = model.nodes_per_tree;
    tree_count = model.tree_count;
    node_feature = to_owned_array(model.node_feature);
    node_threshold = to_owned_array(model.node_threshold);
    node_child = to_owned_array(model.node_child);
    node_value = to_owned_array(model.node_value);
    // The loaded values are kept bit for bit; runs derive node_value from them.
    node_value_loaded = to_owned_array(model.node_value);
    node_value_offset = 0.0f;
    recompile();
    return true;
}

}  // namespace zelnor
