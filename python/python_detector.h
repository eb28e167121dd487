#pragma once
// The detector behind zelnor.Detector: one loaded model shared by every
// Python thread that uses the object. detect() takes a frame already checked
// to be 8-bit BGR and contiguous; it runs without the interpreter lock.
//
// The model is read once into memory and parsed from there, so the bytes
// kept for pickling are exactly the model in use, whatever happens to the
// file afterwards.
//
// Threshold, offset and thread count are per call. The detector holds one
// tuning at a time: calls with the tuning in place run side by side; a call
// with another tuning waits until they are done, installs its own and runs
// alone. The boxes never depend on earlier calls.
#include <cstdint>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "detector/detection_box.h"
#include "detector/frame_preparation.h"
#include "detector/pedestrian_detector.h"

namespace cv { class Mat; }

namespace zelnor_python {

struct Tuning {
    float threshold = 0.0f;
    float offset = 0.0f;
    int32_t thread_count = 1;
    bool operator==(const Tuning& other) const;
};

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
    // cell (the detector's level_padding).
    explicit PythonDetector(const std::string& model_path, const zelnor::LevelPadding& padding = {});

    // A model given as the bytes of its file; model_path is only recorded
    // (where the bytes came from). Throws as the constructor above.
    PythonDetector(std::string model_bytes, const std::string& model_path, const zelnor::LevelPadding& padding);

    const std::string& model_path() const { return model_path_; }
    const std::string& model_bytes() const { return model_bytes_; }
    zelnor::LevelPadding padding() const { return detector_.level_padding; }

    // All boxes of the frame, highest score first, as zelnor-detect gives them
    // for the same threshold, offset, min-height and border. Thread-safe.
    // Throws zelnor::Error (out of memory, frame too large) as detect() does.
    std::vector<zelnor::DetectionBox> detect(const cv::Mat& frame, const Tuning& tuning,
                                             const zelnor::FramePreparation& preparation);

private:
    void install(const zelnor::LevelPadding& padding);

    // The detector comes first: reading the model's bytes may already ask
    // its loader why a file is refused.
    zelnor::PedestrianDetector detector_;
    std::string model_path_;
    std::string model_bytes_;
    Tuning installed_;
    std::shared_mutex mutex_;
};

}  // namespace zelnor_python
