/*
 * Gathers a model into ModelData, either from freshly trained trees or from a loaded detector,
 * renders it as text and puts that text on disk. Both conversions fill the same flat arrays, one
 * run of entries per feature or per tree, so model_text does not depend on where the model came
 * from. The counts written ahead of the arrays tell how long they are and must agree with them.
 * write_model_file renders the whole text before it touches the disk.
 */
#include "train/model_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "detector/pedestrian_detector.h"

namespace zelnor {

namespace {

template <typename T>
std::vector<T> copy_array(const std::unique_ptr<T[]>& array, size_t count) {
    // A null array becomes an empty vector whatever the count, so a detector without model arrays
    // can still be converted.
    return array ? std::vector<T>(array.get(), array.get() + count) : std::vector<T>();
}

void append_integer(std::string& text, int32_t value) {
    text += std::to_string(value);
}

void append_real(std::string& text, float value) {
    // Nine significant digits with sign, point and exponent, as in -1.17549435e-38, take 15
    // characters, well within the buffer.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    text += buffer;
}

// Rows of per_line numbers, one line each.
template <typename T, typename Append>
void append_rows(std::string& text, const std::vector<T>& values, size_t per_line, Append append) {
    for (size_t i = 0; i < values.size(); ++i) {
        append(text, values[i]);
        // The last value always ends its line, even in a short row: five values at two per line
        // give rows of 2, 2 and 1. An empty vector adds nothing, not even a blank line.
        text += (i + 1) % per_line == 0 || i + 1 == values.size() ? "\n" : " ";
    }
}

}  // namespace

// Only the window size, box scale and channel counts come from layout; the exponents, terms and
// nodes come from the other arguments. The features are collected first, because the nodes must
// refer to positions in the reduced term table and not in the family.
ModelData model_from_trees(const std::vector<DecisionTree>& trees, const FeatureFamily& family,
                           const ChannelExponents& exponents, const PedestrianDetector& layout) {
    ModelData model;
    model.window_width = layout.window_width;
    model.window_height = layout.window_height;
    model.box_scale = layout.box_scale;
    model.color_channel_count = layout.color_channel_count;
    model.orientation_channel_count = layout.orientation_channel_count;
    model.magnitude_channel_count = layout.magnitude_channel_count;
    model.color_exponent = exponents.color;
    model.magnitude_exponent = exponents.magnitude;
    model.orientation_exponent = exponents.orientation;

    std::vector<int32_t> used;
    for (const DecisionTree& tree : trees) used.insert(used.end(), tree.feature.begin(), tree.feature.end());
    // Sorting is needed both for unique, which drops only adjacent duplicates, and for the binary
    // search below. Trees testing features 7, 3 and 7 leave {3, 7}, so family feature 7 becomes
    // model feature 1.
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    // Without trees nothing is tested; family feature 0 is kept so that the subset is still asked
    // for one feature.
    if (used.empty()) used.push_back(0);
    const FeatureFamily kept = feature_subset(family, used);
    model.terms_per_feature = kept.terms_per_feature;
    model.feature_count = kept.size();
    model.term_cell = kept.term_cell;
    model.term_weight = kept.term_weight;
    model.term_count = kept.term_count;

    // The first tree's depth sizes the slots of all trees, so a tree of another depth would break
    // the layout. Depth 2 gives three inner slots and seven slots in total.
    const int32_t depth = trees.empty() ? 2 : trees.front().depth;
    const int32_t inner = (1 << depth) - 1;
    model.nodes_per_tree = 2 * inner + 1;
    model.tree_count = static_cast<int32_t>(trees.size());
    for (const DecisionTree& tree : trees) {
        for (int32_t k = 0; k < inner; ++k) {
            // The search always lands on an exact match, since used was built from these same
            // trees.
            const auto found = std::lower_bound(used.begin(), used.end(), tree.feature[static_cast<size_t>(k)]);
            model.node_feature.push_back(static_cast<int32_t>(found - used.begin()));
            model.node_threshold.push_back(tree.threshold[static_cast<size_t>(k)]);
            // For depth 2, slots 0, 1 and 2 store 2, 4 and 6. An inner slot thus never stores 0,
            // the value the leaves below carry.
            model.node_child.push_back(2 * k + 2);
            model.node_value.push_back(0.0f);
        }
        // Runs to inner inclusive because a complete tree has one more leaf than inner nodes: four
        // leaves for three nodes at depth 2.
        for (int32_t l = 0; l <= inner; ++l) {
            model.node_feature.push_back(0);
            model.node_threshold.push_back(0.0f);
            model.node_child.push_back(0);
            model.node_value.push_back(tree.leaf[static_cast<size_t>(l)]);
        }
    }
    return model;
}

ModelData model_from_detector(const PedestrianDetector& detector) {
    ModelData model;
    model.window_width = detector.window_width;
    model.window_height = detector.window_height;
    model.box_scale = detector.box_scale;
    model.color_channel_count = detector.color_channel_count;
    model.orientation_channel_count = detector.orientation_channel_count;
    model.magnitude_channel_count = detector.magnitude_channel_count;
    model.color_exponent = detector.color_exponent;
    model.magnitude_exponent = detector.magnitude_exponent;
    model.orientation_exponent = detector.orientation_exponent;
    model.terms_per_feature = detector.terms_per_feature;
    model.feature_count = detector.feature_count;
    // Both factors are widened before multiplying, so the product is not formed in 32 bits.
    const size_t terms = static_cast<size_t>(detector.terms_per_feature) * static_cast<size_t>(detector.feature_count);
    model.term_cell = copy_array(detector.term_cell, terms);
    model.term_weight = copy_array(detector.term_weight, terms);
    model.term_count = copy_array(detector.term_count, static_cast<size_t>(detector.feature_count));
    model.nodes_per_tree = detector.nodes_per_tree;
    model.tree_count = detector.tree_count;
    const size_t nodes = static_cast<size_t>(detector.nodes_per_tree) * static_cast<size_t>(detector.tree_count);
    model.node_feature = copy_array(detector.node_feature, nodes);
    model.node_threshold = copy_array(detector.node_threshold, nodes);
    model.node_child = copy_array(detector.node_child, nodes);
    // Takes the values as loaded; copying values with an offset already applied would write that
    // offset into the file.
    model.node_value = copy_array(detector.node_value_loaded, nodes);
    return model;
}

std::string model_text(const ModelData& model, const std::optional<ModelRunSettings>& run) {
    std::string text;
    // The tree count stands here and again beside nodes_per_tree; both are read from the same
    // field, so they cannot differ.
    const std::vector<int32_t> head = {model.window_width, model.window_height, model.color_channel_count,
                                       model.orientation_channel_count, model.magnitude_channel_count,
                                       model.tree_count};
    append_rows(text, head, head.size(), append_integer);
    const std::vector<float> exponents = {model.color_exponent, model.magnitude_exponent,
                                          model.orientation_exponent};
    append_rows(text, exponents, exponents.size(), append_real);
    append_rows(text, std::vector<int32_t>{model.terms_per_feature, model.feature_count}, 2, append_integer);
    // append_rows takes a remainder by the row length, so a count of zero is replaced by 1.
    // Features of several terms get one line each, while single-term features are packed 16 to a
    // line.
    const size_t row = static_cast<size_t>(model.terms_per_feature > 0 ? model.terms_per_feature : 1);
    const size_t per_line = row == 1 ? 16 : row;
    append_rows(text, model.term_cell, per_line, append_integer);
    append_rows(text, model.term_weight, per_line, append_real);
    append_rows(text, model.term_count, 16, append_integer);
    append_rows(text, std::vector<int32_t>{model.nodes_per_tree, model.tree_count}, 2, append_integer);
    // One tree per line, with the same guard against a zero row length.
    const size_t slots = static_cast<size_t>(model.nodes_per_tree > 0 ? model.nodes_per_tree : 1);
    append_rows(text, model.node_feature, slots, append_integer);
    append_rows(text, model.node_threshold, slots, append_real);
    append_rows(text, model.node_child, slots, append_integer);
    append_rows(text, model.node_value, slots, append_real);
    // The box mapping is the model's own: declared whenever it is not 1.
    if (run || model.box_scale != 1) {
        // Default settings stand in when only the box scale calls for the section. The model's
        // scale then overwrites whatever scale the caller's settings held.
        ModelRunSettings settings = run.value_or(ModelRunSettings{});
        settings.box_scale = model.box_scale;
        text += run_settings_text(settings);
    }
    return text;
}

bool write_model_file(const std::string& path, const ModelData& model, std::string& error,
                      const std::optional<ModelRunSettings>& run) {
    const std::string text = model_text(model, run);
    const std::string temporary = path + ".partial";
    {
        // Binary mode keeps line ends as written on every platform. The enclosing block closes the
        // stream before the rename, which Windows can refuse for an open file.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Pushes out buffered text so that a late failure, such as a full disk, shows in the check
        // that follows; the destructor would not report it.
        out.flush();
        if (!out) {
            error = path + ": cannot write the model file here";
            // A separate code that is never read: a failed clean-up neither throws nor hides the
            // write error.
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code failed;
    std::filesystem::rename(temporary, path, failed);
    if (failed) {
        // The message must be built before the clean-up, which reuses failed and overwrites the
        // reason for the rename error.
        error = path + ": cannot replace the model file (" + failed.message() + ")";
        std::filesystem::remove(temporary, failed);
        return false;
    }
    return true;
}

}  // namespace zelnor
