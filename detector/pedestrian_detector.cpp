#include "detector/pedestrian_detector.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "channels/error.h"
#include "detector/batched_walk.h"
#include "detector/window_box.h"
#include "detector/non_maximum_suppression.h"
#include "pyramid/scale_schedule.h"

namespace zelnor {

PedestrianDetector::PedestrianDetector() {
    set_defaults();
    recompile();
}

void PedestrianDetector::set_defaults() {
    stride = 4;
    channel_count = 10;
    color_channel_count = 3;
    magnitude_channel_count = 1;
    orientation_channel_count = 6;
    color_exponent = 0.0f;
    magnitude_exponent = 0.0f;
    orientation_exponent = 0.0f;
    approximated_scales = 7;
    scales_per_octave = 8;
    shrink = 4;
    level_padding = LevelPadding{};
    tree_count = 0;
    cascade_threshold = -1.0f;
    nodes_per_tree = 0;
    terms_per_feature = 0;
    feature_count = 0;
    node_value_offset = 0.0f;
    window_height = 64;
    window_width = 32;
    box_height = 50.0f;
    box_width = 20.5f;
    box_scale = 1;
    color_space = 1;
    color_input = 1;
    thread_count = 1;
    load_report_stream = stdout;
}

void PedestrianDetector::apply_tuning(float threshold, float offset) {
    cascade_threshold = threshold;
    node_value_offset = offset;
    const int64_t count = static_cast<int64_t>(nodes_per_tree) * tree_count;
    for (int64_t i = 0; i < count; ++i) node_value[i] = node_value_loaded[i] + node_value_offset;
    recompile();
}

void PedestrianDetector::recompile() {
    try {
        compiled_ = std::make_shared<const CompiledModel>(compile_fields());
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage);
    }
}

ChannelLayout PedestrianDetector::channel_layout() const {
    ChannelLayout layout;
    layout.color_input = color_input;
    layout.color_space = color_space;
    layout.color_channel_count = color_channel_count;
    layout.magnitude_channel_count = magnitude_channel_count;
    layout.orientation_channel_count = orientation_channel_count;
    layout.channel_count = channel_count;
    return layout;
}

LevelPadding PedestrianDetector::largest_level_padding() const {
    const int32_t cell = std::max(shrink, 1);
    return {std::max(window_width / cell - 1, 0), std::max(window_height / cell - 1, 0)};
}

PyramidSettings PedestrianDetector::pyramid_settings() const {
    PyramidSettings settings;
    settings.channels = channel_layout();
    settings.approximated_scales = approximated_scales;
    settings.scales_per_octave = scales_per_octave;
    settings.window_width = window_width;
    settings.window_height = window_height;
    settings.shrink = shrink;
    // Padding beyond the window less one cell would scan windows holding no
    // cell of the frame at all.
    const LevelPadding most = largest_level_padding();
    settings.padding.cells_x = std::clamp(level_padding.cells_x, 0, most.cells_x);
    settings.padding.cells_y = std::clamp(level_padding.cells_y, 0, most.cells_y);
    settings.color_exponent = color_exponent;
    settings.magnitude_exponent = magnitude_exponent;
    settings.orientation_exponent = orientation_exponent;
    return settings;
}

namespace {

// Node slots the arrays hold: none while any of them is missing.
size_t node_slot_count(const PedestrianDetector& d) {
    const bool present = d.node_child && d.node_feature && d.node_threshold && d.node_value;
    return present && d.nodes_per_tree > 0 && d.tree_count > 0
               ? static_cast<size_t>(d.nodes_per_tree) * static_cast<size_t>(d.tree_count)
               : 0;
}

size_t feature_slot_count(const PedestrianDetector& d) {
    const bool present = d.term_count && d.term_cell && d.term_weight;
    return present && d.feature_count > 0 ? static_cast<size_t>(d.feature_count) : 0;
}

// Bit patterns, so that a changed sign of zero or a not-a-number counts as a change.
uint32_t bits_of(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool same_bits(float a, float b) { return bits_of(a) == bits_of(b); }

}  // namespace

CompiledModel PedestrianDetector::compile_fields() const {
    CompiledModel model;
    model.window_width = window_width;
    model.window_height = window_height;
    model.stride = stride;
    model.shrink = shrink;
    model.channel_count = channel_count;
    model.cell_columns = shrink > 0 ? window_width / shrink : 0;
    model.cell_rows = shrink > 0 ? window_height / shrink : 0;
    model.box_width = reported_box_width();
    model.box_height = reported_box_height();
    model.box_left_offset = kBoxLeftOffset * box_scale;
    model.box_top_offset = kBoxTopOffset * box_scale;
    model.cascade_threshold = cascade_threshold;

    const size_t slots = node_slot_count(*this);
    model.nodes_per_tree = slots > 0 ? nodes_per_tree : 0;
    model.tree_count = slots > 0 ? tree_count : 0;
    model.nodes.resize(slots);
    for (size_t i = 0; i < slots; ++i) {
        model.nodes[i] = {node_child[i], node_feature[i], node_threshold[i], node_value[i]};
    }

    const size_t features = feature_slot_count(*this);
    const int32_t a = features > 0 ? terms_per_feature : 0;
    model.terms_per_feature = a;
    model.feature_count = static_cast<int32_t>(features);
    model.term_count.assign(term_count.get(), term_count.get() + features);
    model.term_cell.assign(static_cast<size_t>(a) * features, 0);
    model.term_weight.assign(static_cast<size_t>(a) * features, 0.0f);
    const size_t term_slots = model.term_cell.size();
    for (size_t f = 0; f < features; ++f) {
        for (int32_t m = 0; m < term_count[f]; ++m) {
            const size_t index = f * static_cast<size_t>(a) + static_cast<size_t>(m);
            if (index >= term_slots) break;
            model.term_cell[index] = term_cell[index];
            model.term_weight[index] = term_weight[index];
        }
    }
    model.batched = build_batched_trees(model);
    return model;
}

bool PedestrianDetector::fields_match(const CompiledModel& model) const {
    if (model.window_width != window_width || model.window_height != window_height ||
        model.stride != stride || model.shrink != shrink || model.channel_count != channel_count ||
        !same_bits(model.box_width, reported_box_width()) || !same_bits(model.box_height, reported_box_height()) ||
        model.box_left_offset != kBoxLeftOffset * box_scale || model.box_top_offset != kBoxTopOffset * box_scale ||
        !same_bits(model.cascade_threshold, cascade_threshold)) {
        return false;
    }
    const size_t slots = node_slot_count(*this);
    if (model.nodes.size() != slots || (slots > 0 && (model.nodes_per_tree != nodes_per_tree ||
                                                      model.tree_count != tree_count))) {
        return false;
    }
    for (size_t i = 0; i < slots; ++i) {
        const PackedNode& n = model.nodes[i];
        if (n.child != node_child[i] || n.feature != node_feature[i] ||
            !same_bits(n.threshold, node_threshold[i]) || !same_bits(n.value, node_value[i])) {
            return false;
        }
    }
    const size_t features = feature_slot_count(*this);
    if (static_cast<size_t>(model.feature_count) != features ||
        (features > 0 && model.terms_per_feature != terms_per_feature)) {
        return false;
    }
    const auto a = static_cast<size_t>(model.terms_per_feature);
    for (size_t f = 0; f < features; ++f) {
        if (model.term_count[f] != term_count[f]) return false;
        for (int32_t m = 0; m < term_count[f]; ++m) {
            const size_t index = f * a + static_cast<size_t>(m);
            if (index >= model.term_cell.size()) break;
            if (model.term_cell[index] != term_cell[index] ||
                !same_bits(model.term_weight[index], term_weight[index])) {
                return false;
            }
        }
    }
    return true;
}

std::shared_ptr<const CompiledModel> PedestrianDetector::compiled_model() const {
    if (compiled_ != nullptr && fields_match(*compiled_)) return compiled_;
    try {
        return std::make_shared<const CompiledModel>(compile_fields());
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage);
    }
}

std::vector<DetectionBox> PedestrianDetector::suppress_overlaps(std::vector<DetectionBox> boxes,
                                                                float overlap_threshold) const {
    return zelnor::suppress_overlaps(std::move(boxes), overlap_threshold);
}

std::vector<float> PedestrianDetector::compute_scales(int32_t scales_per_octave_arg, int32_t window_width_arg,
                                                      int32_t window_height_arg, int32_t image_width,
                                                      int32_t image_height) const {
    return zelnor::compute_scales(scales_per_octave_arg, window_width_arg, window_height_arg, image_width,
                                  image_height);
}

ChannelPyramid PedestrianDetector::build_channel_pyramid(const cv::Mat& image, int32_t approximated_scales_arg,
                                                         int32_t scales_per_octave_arg,
                                                         int32_t window_width_arg,
                                                         int32_t window_height_arg,
                                                         int32_t shrink_arg) const {
    PyramidSettings settings = pyramid_settings();
    settings.approximated_scales = approximated_scales_arg;
    settings.scales_per_octave = scales_per_octave_arg;
    settings.window_width = window_width_arg;
    settings.window_height = window_height_arg;
    settings.shrink = shrink_arg;
    return zelnor::build_channel_pyramid(image, settings, tables_, thread_count);
}

}  // namespace zelnor
