#pragma once
// PedestrianDetector: the façade of the detection core, kept for programs
// written against its fields; new code uses Model, DetectOptions and
// detect() (detector/detect_options.h), which give the same boxes. It holds the fixed
// scan and pyramid parameters and the boosted-tree model as public fields,
// loads a model file, and turns one 8-bit BGR frame into boxes.
//
// From its fields it builds the narrow inputs the stages read: the channel
// layout, the pyramid settings and the compiled model (nodes and terms
// packed for the scan). The two channel lookup tables are built by the
// constructor; the compiled model is built by load_model(), install_model(),
// apply_tuning() and recompile() (only when the fields it is built from
// changed: the cascade threshold is read per call). A caller that writes fields directly still gets what the
// fields describe: detect() compiles a private copy for that call when the
// fields no longer match the stored compilation.
//
// Thread safety: detect() and every other const member only read the
// detector, so any number of threads may detect with one detector at once,
// as long as no thread changes it meanwhile. thread_count only decides how
// many threads one call may use; boxes and scores are identical for every
// value. Neither copyable nor movable.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_layout.h"
#include "channels/channel_tables.h"
#include "channels/matrix.h"
#include "detector/compiled_model.h"
#include "detector/detect_workspace.h"
#include "detector/detection_box.h"
#include "detector/level_buffer.h"
#include "detector/model_reader.h"
#include "pyramid/channel_pyramid.h"

namespace cv { class Mat; }

namespace zelnor {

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
    // be loaded!" on load_report_stream; a path that cannot be opened or is not
    // a regular file, a malformed file and a file without trees are refused
    // with the reason on standard error and leave the detector as it was.
    bool load_model(const char* path);

    // The same load with the reason of a refusal carried by the error
    // instead of written to standard error: throws Error (model_refused,
    // "model file \"<path>\" refused: <reason>") after the failure line,
    // leaving the detector as it was.
    void load_model_or_throw(const char* path);

    // Reads and installs a model file with no result line: throws Error
    // (model_refused) with the reason, leaving the detector as it was.
    void install_model_file(const char* path);

    // Installs a model held in memory (as read_model() gives it or a trainer
    // builds it): every model field, node_value = node_value_loaded = the
    // model's node values, node_value_offset = 0, then recompiles. Returns
    // false, changing nothing, when the model has no trees or an array's
    // length differs from its counts. Prints nothing. The values are taken
    // as they are: the checks of read_model() are the file's.
    bool install_model(const ModelData& model);

    // requires: nothing (any image, any field values).
    // ensures: all boxes of one 8-bit BGR frame in frame pixels, highest
    // score first, no two overlapping by more than half of the smaller;
    // empty for an empty frame, one of another type, one smaller than the
    // window, or a detector without trees. Uses cascade_threshold and
    // node_value as they stand. Memory: the levels are built and scanned a
    // batch at a time, so a huge frame needs about twice its level 0 buffer
    // (8 * channel_count * rows * cols / shrink^2 bytes) besides the frame.
    // With refine_boxes the boxes are refined after suppression and may then
    // overlap by more than half.
    // throws: Error (frame_too_large) for a frame whose level 0 has more than
    // 2^31 - 1 cells; Error (over_budget) before allocating anything when the
    // frame's estimate exceeds memory_budget; Error (out_of_memory, "Unable
    // to allocate memory") when memory runs out; Error (stopped) at a stop
    // request; Error (invalid_options) with unusable_field()'s reason for
    // fields detection cannot run with. Either way nothing stays allocated
    // and the detector can go on with the next frame.
    std::vector<DetectionBox> detect(const cv::Mat& image) const;

    // Empty when detect() can run with the fields as they stand, else which
    // field is wrong and why ("shrink is 0; it must be at least 1").
    std::string unusable_field() const;

    // Greedy suppression by overlap relative to the smaller box; reads no field.
    std::vector<DetectionBox> suppress_overlaps(std::vector<DetectionBox> boxes,
                                                float overlap_threshold) const;

    // Scale schedule: 1.0 down to the smallest scale at which the image still
    // holds the window.
    std::vector<float> compute_scales(int32_t scales_per_octave_arg, int32_t window_width_arg,
                                      int32_t window_height_arg, int32_t image_width,
                                      int32_t image_height) const;

    // One channel stack per scale, full size first. The arguments replace the
    // fields of the same names for this call. With level_padding the stacks
    // of the coarser scales the padding adds follow (the stacks themselves
    // are never padded). Throws Error when memory runs out.
    ChannelPyramid build_channel_pyramid(const cv::Mat& image, int32_t approximated_scales_arg,
                                         int32_t scales_per_octave_arg, int32_t window_width_arg,
                                         int32_t window_height_arg, int32_t shrink_arg) const;

    // Hands the two tuning values of a run to the detector: cascade_threshold
    // = threshold, node_value_offset = offset and every node_value = loaded
    // value + offset (single precision); then recompiles.
    void apply_tuning(float threshold, float offset);

    // Rebuilds the stored compiled model from the fields as they stand, when
    // they no longer match it (for
    // callers that write model fields directly and detect many times).
    // Running out of memory throws zelnor::Error (out_of_memory) and keeps
    // the stored compilation; so do apply_tuning() and compiled_model().
    void recompile();

    // The most padding detection takes with this window: its cells less one
    // each way (7 x 15 for the default 32 x 64 window and shrink 4).
    LevelPadding largest_level_padding() const;

    // The reported box at scale 1: box_width and box_height times box_scale.
    float reported_box_width() const { return box_width * static_cast<float>(box_scale); }
    float reported_box_height() const { return box_height * static_cast<float>(box_scale); }

    // The stages' inputs, built from the fields as they stand.
    ChannelLayout channel_layout() const;
    PyramidSettings pyramid_settings() const;
    const ChannelTables& channel_tables() const { return tables_; }
    // The stored compilation when it still matches the fields, else a fresh one.
    std::shared_ptr<const CompiledModel> compiled_model() const;

    // Scan parameters (fixed; level pixels).
    int32_t stride;                  // step between window positions; 4
    // Channel layout (model file; read by the channel stages).
    int32_t channel_count;           // colour + magnitude + orientation; 10
    int32_t color_channel_count;     // 3
    int32_t magnitude_channel_count; // 1
    int32_t orientation_channel_count;  // 6
    // Power-law exponents of the approximated levels (model file).
    float color_exponent;            // 0
    float magnitude_exponent;        // 0
    float orientation_exponent;      // 0
    // Pyramid (fixed).
    int32_t approximated_scales;     // approximated scales between computed ones; 7
    int32_t scales_per_octave;       // 8
    int32_t shrink;                  // level pixels per cell along each axis; 4
    // Cells of fill around every level, scanned like the level's own, and
    // the coarser levels that then still hold the window (see
    // pyramid/level_padding.h); none by default. Boxes of windows in the
    // padding may reach past the frame's edges. Taken from 0 up to the
    // window's cells less one (7 x 15 by default): more would scan windows
    // without a single cell of the frame.
    LevelPadding level_padding;
    // Trees (model file): tree_count trees of nodes_per_tree slots; slot k of
    // tree t at index t*nodes_per_tree + k of the node arrays.
    int32_t tree_count;              // 0 until a model is loaded
    float cascade_threshold;         // running-score threshold; -1, the caller sets it per run
    int32_t nodes_per_tree;          // 0
    // Features (model file): feature f sums term_count[f] of its
    // terms_per_feature terms, term m at index f*terms_per_feature + m.
    int32_t terms_per_feature;       // 0
    int32_t feature_count;           // 0
    std::unique_ptr<int32_t[]> node_feature;        // N*T
    std::unique_ptr<float[]> node_threshold;        // N*T
    std::unique_ptr<int32_t[]> node_child;          // N*T, 0 marks a leaf
    std::unique_ptr<float[]> node_value;            // N*T, working copy: loaded value + offset
    std::unique_ptr<float[]> node_value_loaded;     // N*T, as read from the file
    float node_value_offset;         // 0; the caller sets it per run (apply_tuning)
    std::unique_ptr<float[]> term_weight;           // A*B
    std::unique_ptr<int32_t[]> term_cell;           // A*B, window cell numbers
    std::unique_ptr<int32_t[]> term_count;          // B
    // Window (model file) and reported box (fixed).
    int32_t window_height;           // level pixels; 64
    int32_t window_width;            // level pixels; 32
    float box_height;                // frame pixels at scale 1; 50
    float box_width;                 // frame pixels at scale 1; 20.5
    // The window-to-box mapping of a window box_scale times the 32 x 64 one
    // (window_box.h): offsets and box size times box_scale. 1 unless the
    // model file declares more (a high-resolution model's 64 x 128 window
    // has 2), so a model of another window keeps the fixed mapping.
    int32_t box_scale;
    // Input kind and colour space selectors (fixed; 1 is the only one implemented).
    int32_t color_space;             // 1
    int32_t color_input;             // 1

    // Threads one detect() call may use (1 = the calling thread only); 1.
    int32_t thread_count;
    // Bytes one detect() call may need (detector/memory_estimate.h): a frame
    // whose estimate is higher is refused before anything is allocated.
    // default_memory_budget(), half of the machine's memory; 0 for no limit.
    int64_t memory_budget;
    // Each kept box replaced by the score-weighted mean of itself and the
    // boxes it suppressed (detector/box_refinement.h), weights being the
    // scores' margins over cascade_threshold; false (the plain boxes).
    bool refine_boxes;
    // Polled during detect(); once it is set, detect() gives up with Error
    // (stopped, "detection stopped") within a fraction of a second. Null:
    // never stops.
    const std::atomic<bool>* stop_request;
    // Where load_model() writes its one-line result (standard output unless
    // a caller needs that stream for something else; null for none).
    std::FILE* load_report_stream;

private:
    ModelArrays model_arrays() const;
    CompiledModel compile_fields() const;
    bool fields_match(const CompiledModel& model) const;

    ChannelTables tables_;
    std::shared_ptr<const CompiledModel> compiled_;
    // The working memory detections reuse from frame to frame (shared by
    // copies of this detector; borrowed by one detection at a time).
    std::shared_ptr<WorkspacePool> workspaces_ = std::make_shared<WorkspacePool>();
};

// The stage entry points called with a detector: each passes the stage the
// input the detector builds from its fields, and its thread_count.
MatrixStackPtr convert_to_luv(const PedestrianDetector& detector, const cv::Mat& image);
MatrixStackPtr compute_gradient_channels(const PedestrianDetector& detector, const Matrix& source,
                                         int32_t orientation_count);
MatrixStackPtr compute_channels(const PedestrianDetector& detector, const cv::Mat& image);
MatrixStackPtr compute_aggregated_channels(const PedestrianDetector& detector, const cv::Mat& image,
                                           int32_t shrink);
std::vector<DetectionBox> classify_windows(const PedestrianDetector& detector, const double* level_buffer,
                                           int32_t cols, int32_t rows);
int32_t window_column_count(const PedestrianDetector& detector, int32_t cols);
std::vector<DetectionBox> scan_levels(const PedestrianDetector& detector,
                                      const std::vector<LevelBuffer>& levels, int32_t image_rows);

}  // namespace zelnor
