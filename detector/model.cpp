#include "detector/model.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "base/error.h"
#include "base/float_bits.h"
#include "base/simd_level.h"

namespace zelnor {

namespace {

// Offsets whose compilation is kept: a program switching between a few
// tunings never recompiles, one trying many does not hoard memory.
constexpr size_t kKeptCompilations = 4;

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw Error(ErrorKind::model_refused, "model file \"" + path + "\" refused: " + why);
}

}  // namespace

Model::Model(Private, ModelData data, const ModelRunSettings& run) : data_(std::move(data)), run_(run) {
    layout_.color_input = ScanConstants::color_input;
    layout_.color_space = ScanConstants::color_space;
    layout_.color_channel_count = data_.color_channel_count;
    layout_.magnitude_channel_count = data_.magnitude_channel_count;
    layout_.orientation_channel_count = data_.orientation_channel_count;
    layout_.channel_count =
        data_.color_channel_count + data_.magnitude_channel_count + data_.orientation_channel_count;
}

std::shared_ptr<const Model> Model::from_data(ModelData data, const ModelRunSettings& run) {
    if (!model_arrays_match_counts(data)) {
        throw Error(ErrorKind::model_refused, "model refused: no trees, or an array of another length than its counts");
    }
    const LevelPadding most{data.window_width / ScanConstants::shrink - 1,
                            data.window_height / ScanConstants::shrink - 1};
    if (run.padding.cells_x > most.cells_x || run.padding.cells_y > most.cells_y) {
        throw Error(ErrorKind::model_refused, "model refused: its run settings' padding " +
                                                  std::to_string(run.padding.cells_x) + "," +
                                                  std::to_string(run.padding.cells_y) +
                                                  " is more than its window takes");
    }
    try {
        auto model = std::make_shared<const Model>(Private{}, std::move(data), run);
        model->compiled(0.0f);  // the usual tuning, ready before the first frame
        return model;
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage);
    }
}

namespace {

// The model and run settings of an open file, which it closes, or Error
// (model_refused) naming the file by path.
ModelRunSettings read_model_stream(std::FILE* file, const std::string& path, ModelData& data) {
    std::string error;
    ModelRunSettings run;
    bool read = false;
    try {
        read = read_model(file, ScanConstants::shrink, data, error) && read_run_settings(file, run, error);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage);
    }
    std::fclose(file);
    if (!read) refuse(path, error);
    data.box_scale = run.box_scale;
    return run;
}

// The model and run settings of a file, or Error (model_refused).
ModelRunSettings read_model_file(const std::string& path, ModelData& data) {
    std::string error;
    std::FILE* file = open_model_file(path.c_str(), error);
    if (file == nullptr) refuse(path, error);
    return read_model_stream(file, path, data);
}

}  // namespace

std::shared_ptr<const Model> Model::load(const std::string& path) {
    ModelData data;
    const ModelRunSettings run = read_model_file(path, data);
    return from_data(std::move(data), run);
}

std::shared_ptr<const Model> Model::from_file_text(const std::string& text, const std::string& name) {
    // A read-only stream over the text (a zero length is fine for glibc).
    std::FILE* file = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (file == nullptr) refuse(name, std::string("it cannot be read: ") + std::strerror(errno));
    ModelData data;
    const ModelRunSettings run = read_model_stream(file, name, data);
    return from_data(std::move(data), run);
}

ModelRunSettings Model::declared_run_settings(const std::string& path) {
    ModelData data;
    return read_model_file(path, data);
}

PyramidSettings Model::pyramid_settings(const LevelPadding& padding) const {
    PyramidSettings settings;
    settings.channels = layout_;
    settings.approximated_scales = ScanConstants::approximated_scales;
    settings.scales_per_octave = ScanConstants::scales_per_octave;
    settings.window_width = data_.window_width;
    settings.window_height = data_.window_height;
    settings.shrink = ScanConstants::shrink;
    settings.color_exponent = data_.color_exponent;
    settings.magnitude_exponent = data_.magnitude_exponent;
    settings.orientation_exponent = data_.orientation_exponent;
    settings.padding = padding;
    return settings;
}

LevelPadding Model::largest_padding() const {
    return {data_.window_width / ScanConstants::shrink - 1, data_.window_height / ScanConstants::shrink - 1};
}

CompiledModel Model::compile(float offset) const {
    std::vector<float> values(data_.node_value.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = data_.node_value[i] + offset;
    ModelArrays arrays;
    arrays.window_width = data_.window_width;
    arrays.window_height = data_.window_height;
    arrays.stride = ScanConstants::stride;
    arrays.shrink = ScanConstants::shrink;
    arrays.channel_count = layout_.channel_count;
    arrays.box_width = ScanConstants::box_width;
    arrays.box_height = ScanConstants::box_height;
    arrays.box_scale = data_.box_scale;
    arrays.nodes_per_tree = data_.nodes_per_tree;
    arrays.tree_count = data_.tree_count;
    arrays.node_child = data_.node_child.data();
    arrays.node_feature = data_.node_feature.data();
    arrays.node_threshold = data_.node_threshold.data();
    arrays.node_value = values.data();
    arrays.terms_per_feature = data_.terms_per_feature;
    arrays.feature_count = data_.feature_count;
    arrays.term_count = data_.term_count.data();
    arrays.term_cell = data_.term_cell.data();
    arrays.term_weight = data_.term_weight.data();
    return compile_model(arrays);
}

std::shared_ptr<const CompiledModel> Model::compiled(float offset) const {
    const uint32_t bits = float_bits(offset);
    // A compilation holds the walks of the instruction-set level it was made
    // at; one made at another level (a test or benchmark forcing a level
    // meanwhile) is made again.
    const SimdLevel level = simd_level();
    const auto current = [&](const Compiled& kept) {
        return kept.offset_bits == bits && kept.model->batched.level == level;
    };
    {
        const std::lock_guard<std::mutex> lock(compiled_mutex_);
        for (auto it = compiled_.begin(); it != compiled_.end(); ++it) {
            if (!current(*it)) continue;
            compiled_.splice(compiled_.begin(), compiled_, it);
            return compiled_.front().model;
        }
    }
    // Compiled outside the lock, so runs with offsets already compiled never
    // wait for it; two threads asking for the same new offset at once may
    // both compile it, with identical results.
    std::shared_ptr<const CompiledModel> made;
    try {
        made = std::make_shared<const CompiledModel>(compile(offset));
        const std::lock_guard<std::mutex> lock(compiled_mutex_);
        for (const Compiled& kept : compiled_) {
            if (current(kept)) return kept.model;
        }
        compiled_.push_front({bits, made});
        if (compiled_.size() > kKeptCompilations) compiled_.pop_back();
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage);
    }
    return made;
}

}  // namespace zelnor
