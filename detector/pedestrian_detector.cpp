#include "detector/pedestrian_detector.h"

PedestrianDetector::PedestrianDetector() { set_defaults(); }

void PedestrianDetector::set_defaults() {
    stride = 4;
    channel_count = 10;
    color_channel_count = 3;
    magnitude_channel_count = 1;
    orientation_channel_count = 6;
    lightness_table_ready = false;
    acos_table_ready = false;
    color_exponent = 0.0f;
    magnitude_exponent = 0.0f;
    orientation_exponent = 0.0f;
    approximated_scales = 7;
    scales_per_octave = 8;
    shrink = 4;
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
}
