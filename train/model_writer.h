#pragma once
// Writing models in the detector's model-file format, and the conversions
// that produce the numbers: from trained depth-2 trees, and from a loaded
// detector (so a written file can be checked by loading it back).
//
// A tree of depth D takes 2^(D+1) - 1 node slots in heap order: inner slot
// k tests its feature against its threshold and has node_child 2k + 2 (its
// children are slots 2k + 1 and 2k + 2); the leaves follow with node_child
// 0, feature 0, threshold 0 and the leaf value. Inner slots carry the value
// 0, which the classifier never reads. The term table holds only the
// features some tree tests, in rising order of their index in the family.
//
// Reals are written with nine significant digits, which reproduce every
// single-precision value exactly: writing, loading and writing again gives
// the same bytes.
#include <optional>
#include <string>
#include <vector>

#include "detector/model_reader.h"
#include "detector/model_run_settings.h"
#include "train/boosted_trees.h"

namespace zelnor {

class PedestrianDetector;

struct ChannelExponents {
    float color = 0.0f;
    float magnitude = 0.0f;
    float orientation = 0.0f;
};

// The model of the trees for the detector's window and channel counts.
// All trees have the same depth.
ModelData model_from_trees(const std::vector<DecisionTree>& trees, const FeatureFamily& family,
                           const ChannelExponents& exponents, const PedestrianDetector& layout);

// The model a detector holds, with the node values as loaded (offset not applied).
ModelData model_from_detector(const PedestrianDetector& detector);

// The model file's text, with the run settings' section after the model
// when given or when the model's box scale is not 1 (the section then
// declares it; detector/model_run_settings.h).
std::string model_text(const ModelData& model, const std::optional<ModelRunSettings>& run = std::nullopt);

// Writes the text to a temporary file next to path and renames it over path,
// so an existing file is replaced only by a complete one. Returns false with
// a message when the folder is not writable.
bool write_model_file(const std::string& path, const ModelData& model, std::string& error,
                      const std::optional<ModelRunSettings>& run = std::nullopt);

}  // namespace zelnor
