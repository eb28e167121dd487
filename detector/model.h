#pragma once
// Model: a detector model ready to run, immutable once built and shared by
// any number of threads (hold it by std::shared_ptr<const Model>). It holds
// the model's arrays as loaded, its channel layout, the channel tables, the
// run settings its file declares (detector/model_run_settings.h) and the
// trees compiled for the scan.
//
// The compiled trees depend on the node-value offset of a run (each node
// value is the loaded value plus the offset, in single precision); the
// model compiles them once per distinct offset and keeps the last few, so
// runs with the same offset never compile again and the cascade threshold
// never needs a compilation. detect() (detector/detect_options.h) runs it,
// with working memory from the model's workspace pool, which keeps it from
// frame to frame for every caller (detector/detect_workspace.h).
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "channels/channel_layout.h"
#include "channels/channel_tables.h"
#include "detector/compiled_model.h"
#include "detector/detect_workspace.h"
#include "detector/model_reader.h"
#include "detector/model_run_settings.h"
#include "pyramid/channel_pyramid.h"

namespace zelnor {

// The scan's fixed values, the same for every model (and the defaults of
// PedestrianDetector's fields of the same names).
struct ScanConstants {
    static constexpr int32_t stride = 4;
    static constexpr int32_t shrink = 4;
    static constexpr int32_t approximated_scales = 7;
    static constexpr int32_t scales_per_octave = 8;
    static constexpr float box_width = 20.5f;
    static constexpr float box_height = 50.0f;
    static constexpr int32_t color_space = 1;  // the only ones implemented
    static constexpr int32_t color_input = 1;
};

class Model {
    struct Private {};

public:
    // Reads a model file and its run settings. throws: Error (model_refused,
    // "model file \"<path>\" refused: <reason>") for a file that cannot be
    // opened, is not a regular file, is malformed or holds no trees;
    // Error (out_of_memory).
    static std::shared_ptr<const Model> load(const std::string& path);

    // The whole text of a model file held in memory (such as a model sent
    // to another process), read and refused exactly as load() reads and
    // refuses a file; name stands for the file in the reasons.
    static std::shared_ptr<const Model> from_file_text(const std::string& text, const std::string& name);

    // Only the run settings a model file declares (its model read and
    // checked, not compiled), for programs that load the model otherwise.
    // throws: Error (model_refused) as load().
    static ModelRunSettings declared_run_settings(const std::string& path);

    // A model held in memory (as read_model() gives it or a trainer builds
    // it). throws: Error (model_refused) when it has no trees or an array's
    // length differs from its counts; Error (out_of_memory).
    static std::shared_ptr<const Model> from_data(ModelData data, const ModelRunSettings& run = {});

    Model(Private, ModelData data, const ModelRunSettings& run);
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    const ModelData& data() const { return data_; }
    const ModelRunSettings& run_settings() const { return run_; }
    const ChannelLayout& channel_layout() const { return layout_; }
    const ChannelTables& channel_tables() const { return tables_; }

    // The pyramid this model scans, with the given level padding.
    PyramidSettings pyramid_settings(const LevelPadding& padding) const;

    // The most padding detection takes with this window: its cells less one
    // each way (7 x 15 for a 32 x 64 window).
    LevelPadding largest_padding() const;

    // The trees compiled with every node value plus offset (bit for bit
    // what PedestrianDetector::apply_tuning gives). Thread-safe.
    // throws: Error (out_of_memory).
    std::shared_ptr<const CompiledModel> compiled(float offset) const;

    // The working memory detections with this model borrow. Thread-safe.
    WorkspacePool& workspaces() const { return workspaces_; }

private:
    CompiledModel compile(float offset) const;

    ModelData data_;
    ModelRunSettings run_;
    ChannelLayout layout_;
    ChannelTables tables_;

    // The compilations of the last few offsets, most recent first.
    struct Compiled {
        uint32_t offset_bits;
        std::shared_ptr<const CompiledModel> model;
    };
    mutable std::mutex compiled_mutex_;
    mutable std::list<Compiled> compiled_;
    mutable WorkspacePool workspaces_;
};

using ModelPtr = std::shared_ptr<const Model>;

}  // namespace zelnor
