#pragma once
// PedestrianDetector: the fixed scan and pyramid parameters, the boosted-tree
// model read by load_model(), the two lookup tables the channel computation
// builds on first use, and the operations that turn one frame into boxes.
//
// A plain object: fields are public and read directly by the channel,
// pyramid and classifier code. The detector owns every model array and the
// arc-cosine table. It is neither copyable nor movable (acos_table_center
// points into its own storage).
//
// One detect() at a time per detector: the first call fills the lookup
// tables. thread_count only decides how many threads one call may use; the
// boxes and scores are identical for every value.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "detector/detection_box.h"
#include "pyramid/channel_pyramid.h"

namespace cv { class Mat; }

class PedestrianDetector {
public:
    PedestrianDetector();
    PedestrianDetector(const PedestrianDetector&) = delete;
    PedestrianDetector& operator=(const PedestrianDetector&) = delete;
    ~PedestrianDetector() = default;

    // Stores the defaults of every field; only for a freshly constructed object.
    void set_defaults();

    // Reads a model file. Returns true when it holds at least one tree.
    // Prints "detector has been loaded successfully!" or "detector can not
    // be loaded!" on standard output; a path that cannot be opened or is not
    // a regular file, a malformed file and a file without trees are refused
    // with the reason on standard error and leave the detector as it was.
    bool load_model(const char* path);

    // All boxes of one 8-bit BGR frame in frame pixels, highest score first.
    // Uses cascade_threshold and node_value as they stand.
    std::vector<DetectionBox> detect(const cv::Mat& image);

    // Greedy suppression by overlap relative to the smaller box; reads no field.
    std::vector<DetectionBox> suppress_overlaps(std::vector<DetectionBox> boxes,
                                                float overlap_threshold) const;

    // Scale schedule: 1.0 down to the smallest scale at which the image still
    // holds the window.
    std::vector<float> compute_scales(int32_t scales_per_octave_arg, int32_t window_width_arg,
                                      int32_t window_height_arg, int32_t image_width,
                                      int32_t image_height) const;

    // One channel stack per scale, full size first; owned by the caller.
    ChannelPyramid build_channel_pyramid(const cv::Mat& image, int32_t approximated_scales_arg,
                                         int32_t scales_per_octave_arg, int32_t window_width_arg,
                                         int32_t window_height_arg, int32_t shrink_arg);

    // Hands the two tuning values of a run to the detector: cascade_threshold
    // = threshold, node_value_offset = offset and every node_value = loaded
    // value + offset (single precision).
    void apply_tuning(float threshold, float offset);

    // Fields, in declaration order. Construction makes every pointer null
    // and set_defaults() stores every other value, so each default is written
    // in one place.
    int32_t stride;
    int32_t channel_count;
    int32_t color_channel_count;
    int32_t magnitude_channel_count;
    int32_t orientation_channel_count;
    bool lightness_table_ready;
    double lightness_table[1064] = {};
    bool acos_table_ready;
    double* acos_table_center = nullptr;            // element 10010 of acos_table
    std::unique_ptr<double[]> acos_table;           // 20020 doubles
    float color_exponent;
    float magnitude_exponent;
    float orientation_exponent;
    int32_t approximated_scales;
    int32_t scales_per_octave;
    int32_t shrink;
    int32_t tree_count;
    float cascade_threshold;
    int32_t nodes_per_tree;
    int32_t terms_per_feature;
    int32_t feature_count;
    std::unique_ptr<int32_t[]> node_feature;        // N*T
    std::unique_ptr<float[]> node_threshold;        // N*T
    std::unique_ptr<int32_t[]> node_child;          // N*T, 0 marks a leaf
    std::unique_ptr<float[]> node_value;            // N*T, working copy
    std::unique_ptr<float[]> node_value_loaded;     // N*T, as read from the file
    float node_value_offset;
    std::unique_ptr<float[]> term_weight;           // A*B
    std::unique_ptr<int32_t[]> term_cell;           // A*B
    std::unique_ptr<int32_t[]> term_count;          // B
    int32_t window_height;
    int32_t window_width;
    float box_height;
    float box_width;
    int32_t color_space;
    int32_t color_input;

    // Threads one detect() call may use (1 = the calling thread only).
    int32_t thread_count;
    // Where load_model() writes its one-line result (standard output unless
    // a caller needs that stream for something else; null for none).
    std::FILE* load_report_stream;
};
