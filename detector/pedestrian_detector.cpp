/*
 * Turns a set of publicly writable fields into pyramid settings and a compiled tree model, and
 * hands both to the frame scan. Because a field can change without notice, the stored compilation
 * acts as a cache: fields_match() compares it with the live fields, recompile() replaces it when
 * they differ, and compiled_model() falls back to a fresh one without storing it. detect() first
 * asks unusable_field(), then gathers settings, tables, model and workspaces for detect_frame().
 * The suppression and scale schedule calls forward to free functions and read no field.
 */
#include "detector/pedestrian_detector.h"

#include <algorithm>
#include <new>
#include <opencv2/core.hpp>

#include "base/error.h"
#include "detector/batched_walk.h"
#include "detector/detect_frame.h"
#include "detector/model.h"
#include "detector/memory_estimate.h"
#include "detector/non_maximum_suppression.h"
#include "detector/window_box.h"
#include "pyramid/scale_schedule.h"
#include "base/float_bits.h"
#include "base/simd_level.h"

namespace zelnor {

// The scalar fields have no initializers of their own, so the defaults must be in place before
// recompile() reads them.
PedestrianDetector::PedestrianDetector() {
    set_defaults();
    recompile();
}

// The node and term arrays and the stored compilation are left alone; the zero tree, node and
// feature counts are what say that no model is held.
void PedestrianDetector::set_defaults() {
    stride = ScanConstants::stride;
    // Must equal the sum of the three counts below, here 3 + 1 + 6 = 10, or unusable_field()
    // reports the layout and detect() refuses to run.
    channel_count = 10;
    color_channel_count = 3;
    magnitude_channel_count = 1;
    orientation_channel_count = 6;
    color_exponent = 0.0f;
    magnitude_exponent = 0.0f;
    orientation_exponent = 0.0f;
    approximated_scales = ScanConstants::approximated_scales;
    scales_per_octave = ScanConstants::scales_per_octave;
    shrink = ScanConstants::shrink;
    level_padding = LevelPadding{};
    tree_count = 0;
    cascade_threshold = -1.0f;
    nodes_per_tree = 0;
    terms_per_feature = 0;
    feature_count = 0;
    node_value_offset = 0.0f;
    window_height = 64;
    window_width = 32;
    box_height = ScanConstants::box_height;
    box_width = ScanConstants::box_width;
    box_scale = 1;
    color_space = ScanConstants::color_space;
    color_input = ScanConstants::color_input;
    thread_count = 1;
    memory_budget = default_memory_budget();
    refine_boxes = false;
    stop_request = nullptr;
    load_report_stream = stdout;
}

void PedestrianDetector::apply_tuning(float threshold, float offset) {
    cascade_threshold = threshold;
    node_value_offset = offset;
    // Multiplied in 64 bits so that large counts cannot overflow. Without a model the product is 0
    // and the loop never touches the null arrays.
    const int64_t count = static_cast<int64_t>(nodes_per_tree) * tree_count;
    // Each value starts again from the loaded one, so tunings replace each other instead of adding
    // up: a loaded 0.5 tuned by 0.25 and then by 0.5 ends at 1.0, not 1.25.
    for (int64_t i = 0; i < count; ++i) node_value[i] = node_value_loaded[i] + node_value_offset;
    recompile();
}

void PedestrianDetector::recompile() {
    // The threshold is not compiled in: a tuning that changes only it, or
    // nothing, keeps the compilation.
    if (compiled_ != nullptr && fields_match(*compiled_)) return;
    try {
        // The new model is complete before the pointer changes, so a failed allocation leaves the
        // old one in place, and a holder of the old pointer keeps its model alive.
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
    // Keeps the divisions below defined when the shrink field is 0 or negative.
    const int32_t cell = std::max(shrink, 1);
    // The floor of 0 serves windows smaller than two cells, and std::clamp in pyramid_settings()
    // relies on it, since its upper bound may not lie below its lower one. A window 3 pixels wide
    // with 4-pixel cells gives 3 / 4 - 1 = -1, raised to 0.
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

// The result borrows the detector's arrays through raw pointers, so it must not outlive them or be
// kept across a change of model.
ModelArrays PedestrianDetector::model_arrays() const {
    ModelArrays arrays;
    arrays.window_width = window_width;
    arrays.window_height = window_height;
    arrays.stride = stride;
    arrays.shrink = shrink;
    arrays.channel_count = channel_count;
    arrays.box_width = box_width;
    arrays.box_height = box_height;
    arrays.box_scale = box_scale;
    arrays.nodes_per_tree = nodes_per_tree;
    arrays.tree_count = tree_count;
    arrays.node_child = node_child.get();
    arrays.node_feature = node_feature.get();
    arrays.node_threshold = node_threshold.get();
    arrays.node_value = node_value.get();
    arrays.terms_per_feature = terms_per_feature;
    arrays.feature_count = feature_count;
    arrays.term_count = term_count.get();
    arrays.term_cell = term_cell.get();
    arrays.term_weight = term_weight.get();
    return arrays;
}

CompiledModel PedestrianDetector::compile_fields() const { return compile_model(model_arrays()); }

// Sizes are compared before contents, because the loops index the compiled and the live arrays by
// counts that must already agree. A full match reads every node and every counted term, so its
// cost grows with the model.
bool PedestrianDetector::fields_match(const CompiledModel& model) const {
    // The walks were chosen for the instruction-set level current then.
    if (model.batched.level != simd_level()) return false;
    // Box size and offsets are compared as products with box_scale, the form the compiled model
    // holds. Floats go through same_float_bits() because a NaN never equals itself under ==, which
    // would make an unchanged model look changed on every call.
    if (model.window_width != window_width || model.window_height != window_height ||
        model.stride != stride || model.shrink != shrink || model.channel_count != channel_count ||
        !same_float_bits(model.box_width, reported_box_width()) || !same_float_bits(model.box_height, reported_box_height()) ||
        model.box_left_offset != kBoxLeftOffset * box_scale || model.box_top_offset != kBoxTopOffset * box_scale) {
        return false;
    }
    const ModelArrays arrays = model_arrays();
    const size_t slots = node_slot_count(arrays);
    // Equal slot totals do not prove an equal shape: 6 trees of 7 nodes and 7 trees of 6 nodes
    // both fill 42 slots. With no slots the two counts have no effect here and may differ.
    if (model.nodes.size() != slots || (slots > 0 && (model.nodes_per_tree != nodes_per_tree ||
                                                      model.tree_count != tree_count))) {
        return false;
    }
    for (size_t i = 0; i < slots; ++i) {
        const PackedNode& n = model.nodes[i];
        if (n.child != node_child[i] || n.feature != node_feature[i] ||
            !same_float_bits(n.threshold, node_threshold[i]) || !same_float_bits(n.value, node_value[i])) {
            return false;
        }
    }
    const size_t features = feature_slot_count(arrays);
    if (static_cast<size_t>(model.feature_count) != features ||
        (features > 0 && model.terms_per_feature != terms_per_feature)) {
        return false;
    }
    // For a model with features this equals the terms_per_feature field, checked just above, so
    // one index serves both sides: with 8 terms per feature, term 3 of feature 2 is at 2 * 8 + 3 =
    // 19. Slots past a feature's term_count are not compared, so a change there keeps the
    // compilation.
    const auto a = static_cast<size_t>(model.terms_per_feature);
    for (size_t f = 0; f < features; ++f) {
        if (model.term_count[f] != term_count[f]) return false;
        for (int32_t m = 0; m < term_count[f]; ++m) {
            const size_t index = f * a + static_cast<size_t>(m);
            // Bounds the reads of the compiled arrays when a count reaches past their end.
            if (index >= model.term_cell.size()) break;
            if (model.term_cell[index] != term_cell[index] ||
                !same_float_bits(model.term_weight[index], term_weight[index])) {
                return false;
            }
        }
    }
    return true;
}

// A fresh compilation is returned but not stored, since const calls may run on several threads at
// once and must not write to the detector. A caller that edits model fields therefore pays for
// compiling on each call until recompile() runs.
std::shared_ptr<const CompiledModel> PedestrianDetector::compiled_model() const {
    if (compiled_ != nullptr && fields_match(*compiled_)) return compiled_;
    try {
        return std::make_shared<const CompiledModel>(compile_fields());
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage);
    }
}

std::string PedestrianDetector::unusable_field() const {
    const auto at_least = [](const char* name, int32_t value, int32_t least) {
        return value >= least ? std::string() :
                                std::string(name) + " is " + std::to_string(value) + "; it must be at least " +
                                    std::to_string(least);
    };
    // The first problem in list order is the one reported; an empty string means the value passed.
    for (const std::string& problem :
         {at_least("shrink", shrink, 1), at_least("stride", stride, 1),
          at_least("scales_per_octave", scales_per_octave, 1), at_least("window_width", window_width, 1),
          at_least("window_height", window_height, 1), at_least("color_channel_count", color_channel_count, 0),
          at_least("magnitude_channel_count", magnitude_channel_count, 0),
          at_least("orientation_channel_count", orientation_channel_count, 0)}) {
        if (!problem.empty()) return problem;
    }
    if (channel_count != color_channel_count + magnitude_channel_count + orientation_channel_count) {
        return "channel_count " + std::to_string(channel_count) + " is not the sum of the colour, magnitude and "
               "orientation channel counts";
    }
    // Only upper limits and the orientation count remain to be tested, negative counts having been
    // reported above.
    if (color_channel_count > 3 || magnitude_channel_count > 1 ||
        !is_supported_orientation_count(orientation_channel_count)) {
        return "the channel counts " + std::to_string(color_channel_count) + ", " +
               std::to_string(magnitude_channel_count) + ", " + std::to_string(orientation_channel_count) +
               " are not supported";
    }
    return {};
}

std::vector<DetectionBox> PedestrianDetector::detect(const cv::Mat& image) const {
    const std::string problem = unusable_field();
    if (!problem.empty()) {
        // A frame too large to scan is named as such, whatever else is wrong.
        if (shrink >= 1 && !image.empty()) check_frame_fits(image, pyramid_settings());
        throw Error(ErrorKind::invalid_options, "detect: " + problem);
    }
    // The temporary shared pointer from compiled_model() lives until this full expression ends, so
    // the model outlasts the whole detect_frame() call even when it was compiled just for it.
    return detect_frame(image, pyramid_settings(), tables_, *compiled_model(), cascade_threshold, thread_count,
                        *workspaces_, FrameRun{memory_budget, refine_boxes, stop_request});
}

std::vector<DetectionBox> PedestrianDetector::suppress_overlaps(std::vector<DetectionBox> boxes,
                                                                float overlap_threshold) const {
    // The qualifier is needed: the bare name would find this member and recurse without end. No
    // stop flag is passed, so stop_request does not interrupt this call.
    return zelnor::suppress_overlaps(std::move(boxes), overlap_threshold);
}

std::vector<float> PedestrianDetector::compute_scales(int32_t scales_per_octave_arg, int32_t window_width_arg,
                                                      int32_t window_height_arg, int32_t image_width,
                                                      int32_t image_height) const {
    // Qualified for the same reason, as the member takes the same five arguments.
    return zelnor::compute_scales(scales_per_octave_arg, window_width_arg, window_height_arg, image_width,
                                  image_height);
}

ChannelPyramid PedestrianDetector::build_channel_pyramid(const cv::Mat& image, int32_t approximated_scales_arg,
                                                         int32_t scales_per_octave_arg,
                                                         int32_t window_width_arg,
                                                         int32_t window_height_arg,
                                                         int32_t shrink_arg) const {
    // Channel layout, exponents and padding stay those of the fields; the padding is limited by
    // the fields' window and shrink, not by the arguments that replace them below.
    PyramidSettings settings = pyramid_settings();
    settings.approximated_scales = approximated_scales_arg;
    settings.scales_per_octave = scales_per_octave_arg;
    settings.window_width = window_width_arg;
    settings.window_height = window_height_arg;
    settings.shrink = shrink_arg;
    return zelnor::build_channel_pyramid(image, settings, tables_, thread_count);
}

}  // namespace zelnor
