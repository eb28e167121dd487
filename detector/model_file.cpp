// Reading of the model file: whitespace-separated decimal numbers in a fixed
// order (window size, channel counts, exponents, the feature term tables,
// then the trees). Every number is checked as it is read and the whole
// model is checked before anything is stored, so a refused file leaves the
// detector exactly as it was.
#include <cstdio>
#include <string>

#include "detector/model_reader.h"
#include "detector/pedestrian_detector.h"

namespace {

void report_load(std::FILE* stream, const char* line) {
    if (stream == nullptr) return;
    std::fputs(line, stream);
    std::fflush(stream);
}

constexpr const char* kNotLoaded = "detector can not be loaded!\n";

// Moves the parsed arrays into owned storage of exactly their size.
template <typename T>
std::unique_ptr<T[]> to_owned_array(const std::vector<T>& values) {
    auto array = std::make_unique<T[]>(values.size());
    for (size_t i = 0; i < values.size(); ++i) array[i] = values[i];
    return array;
}

}  // namespace

bool PedestrianDetector::load_model(const char* path) {
    std::FILE* file = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (file == nullptr) {
        report_load(load_report_stream, kNotLoaded);
        return false;
    }
    ModelData model;
    std::string error;
    const bool well_formed = read_model(file, shrink, model, error);
    std::fclose(file);
    if (!well_formed) {
        std::fprintf(stderr, "model file \"%s\" refused: %s\n", path, error.c_str());
        std::fflush(stderr);
        report_load(load_report_stream, kNotLoaded);
        return false;
    }

    window_width = model.window_width;
    window_height = model.window_height;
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

    if (tree_count > 0) {
        report_load(load_report_stream, "detector has been loaded successfully!\n");
        return true;
    }
    report_load(load_report_stream, kNotLoaded);
    return false;
}
