#pragma once
// The detector behind zelnor.Detector: one loaded model set (a set file's
// models, or a single model file as a set of one) shared by every Python
// thread that uses the object. detect() takes a frame already checked to be
// 8-bit BGR and contiguous; it runs without the interpreter lock.
//
// Every file is read once into memory and the models built from those
// texts, so the texts kept for pickling are exactly the models in use,
// whatever happens to the files afterwards.
//
// Threshold, offset, thread count, minimum score, minimum height, border,
// refinement and memory budget are per call, in the call's own options: the
// models are never changed, so calls with any values run side by side and
// none waits for another (each model compiles each new offset once and keeps
// it). The boxes never depend on earlier calls.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "detector/detect_options.h"
#include "detector/detection_box.h"
#include "detector/model_set.h"

namespace cv { class Mat; }

namespace zelnor_python {

// Why a model could not be used; what() is the loader's reason.
class ModelRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file could not be opened; error_number is errno.
class ModelUnreadable : public std::runtime_error {
public:
    ModelUnreadable(const std::string& path, int error_number)
        : std::runtime_error(path), error_number(error_number) {}
    int error_number;
};

// One model file of the detector: where it was read and its whole text.
struct ModelFile {
    std::string path;
    std::string text;
};

class PythonDetector {
public:
    // Loads a set file or a single model file (told apart by the text).
    // plain: only the first model of a set (the model itself for a model
    // file), without padding. Without a padding each model uses its own
    // (what its file declares; none when it declares nothing); a given one
    // applies to every model. Throws ModelUnreadable (the file names
    // nothing), ModelRefused (the file or one of a set's models is
    // refused), std::invalid_argument for a padding some model's window
    // does not take or a padding given with plain.
    static std::unique_ptr<PythonDetector> load(const std::string& path,
                                                const std::optional<zelnor::LevelPadding>& padding, bool plain);

    // A single model from the text of its file; path is only recorded
    // (where the text came from). Throws as load().
    static std::unique_ptr<PythonDetector> from_model_text(std::string text, const std::string& path,
                                                           const std::optional<zelnor::LevelPadding>& padding);

    // A set from its file's text and its models' texts, in the set's order
    // (members are recorded at the paths the set names, from set_path).
    // Throws as load().
    static std::unique_ptr<PythonDetector> from_set_text(std::string set_text, const std::string& set_path,
                                                         const std::vector<std::string>& member_texts,
                                                         const std::optional<zelnor::LevelPadding>& padding);

    // The file loaded: the set file, the model file, or for plain the model
    // in use.
    const std::string& model_path() const { return model_path_; }
    // The set file's text; empty for a single model.
    const std::string& set_text() const { return set_text_; }
    // The model files in use, in the set's order.
    const std::vector<ModelFile>& model_files() const { return model_files_; }
    const zelnor::ModelSet& model_set() const { return *set_; }
    // The padding given (unset: each model's own).
    const std::optional<zelnor::LevelPadding>& padding() const { return padding_; }
    // The padding detections use with each model, in the set's order.
    std::vector<zelnor::LevelPadding> paddings_in_use() const;

    // All boxes of the frame, highest score first, as zelnor-detect gives them
    // for the same models and values; the detector's padding replaces the
    // options'. Thread-safe. Throws zelnor::Error (invalid options, out of
    // memory, frame too large) as detect() does.
    std::vector<zelnor::DetectionBox> detect(const cv::Mat& frame, zelnor::DetectOptions options) const;

    PythonDetector(std::string model_path, std::string set_text, std::vector<ModelFile> model_files,
                   std::vector<double> score_scales, const std::optional<zelnor::LevelPadding>& padding);

private:
    std::string model_path_;
    std::string set_text_;
    std::vector<ModelFile> model_files_;
    zelnor::ModelSetPtr set_;
    std::optional<zelnor::LevelPadding> padding_;
};

}  // namespace zelnor_python
