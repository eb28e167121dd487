#pragma once
// The detector behind zelnor.Detector: one loaded model shared by every
// Python thread that uses the object. detect() takes a frame already checked
// to be 8-bit BGR and contiguous; it runs without the interpreter lock.
//
// The model file is read once into memory and the model built from that
// text, so the text kept for pickling is exactly the model in use, whatever
// happens to the file afterwards.
//
// Threshold, offset, thread count, minimum score, minimum height, border,
// refinement and memory budget are per call, in the call's own options: the
// model is never changed, so calls with any values run side by side and none
// waits for another (the model compiles each new offset once and keeps it).
// The boxes never depend on earlier calls.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "detector/detect_options.h"
#include "detector/detection_box.h"
#include "detector/model.h"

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

class PythonDetector {
public:
    // Loads the model file; throws ModelUnreadable or ModelRefused, and
    // std::invalid_argument for a padding beyond the model's window less one
    // cell. Without a padding the model's own is used (what its file
    // declares; none when it declares nothing).
    PythonDetector(const std::string& model_path, const std::optional<zelnor::LevelPadding>& padding);

    // A model given as the text of its file; model_path is only recorded
    // (where the text came from). Throws as the constructor above.
    PythonDetector(std::string model_text, const std::string& model_path,
                   const std::optional<zelnor::LevelPadding>& padding);

    const std::string& model_path() const { return model_path_; }
    const std::string& model_text() const { return model_text_; }
    // The padding given to the constructor (unset: the model's own).
    const std::optional<zelnor::LevelPadding>& padding() const { return padding_; }
    // The padding detections use.
    zelnor::LevelPadding padding_in_use() const;

    // All boxes of the frame, highest score first, as zelnor-detect gives them
    // for the same values; the detector's padding replaces the options'.
    // Thread-safe. Throws zelnor::Error (invalid options, out of memory,
    // frame too large) as detect() does.
    std::vector<zelnor::DetectionBox> detect(const cv::Mat& frame, zelnor::DetectOptions options) const;

private:
    std::string model_path_;
    std::string model_text_;
    zelnor::ModelPtr model_;
    std::optional<zelnor::LevelPadding> padding_;
};

}  // namespace zelnor_python
