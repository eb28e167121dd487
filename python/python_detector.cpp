#include "python/python_detector.h"

#include <cerrno>
#include <filesystem>

#include <opencv2/core.hpp>

#include "base/error.h"

namespace zelnor_python {

PythonDetector::PythonDetector(const std::string& model_path, const std::optional<zelnor::LevelPadding>& padding)
    : model_path_(model_path), padding_(padding) {
    // A path that names nothing is the caller's FileNotFoundError; every
    // other refusal carries the loader's reason.
    std::error_code missing;
    if (!std::filesystem::exists(model_path, missing)) throw ModelUnreadable(model_path, ENOENT);
    try {
        model_ = zelnor::Model::load(model_path);
    } catch (const zelnor::Error& refused) {
        if (refused.kind() != zelnor::ErrorKind::model_refused) throw;
        throw ModelRefused(refused.what());
    }
    const zelnor::LevelPadding most = model_->largest_padding();
    if (padding && (padding->cells_x < 0 || padding->cells_y < 0 || padding->cells_x > most.cells_x ||
                    padding->cells_y > most.cells_y)) {
        throw std::invalid_argument("padding (" + std::to_string(padding->cells_x) + ", " +
                                    std::to_string(padding->cells_y) + ") is not from (0, 0) to (" +
                                    std::to_string(most.cells_x) + ", " + std::to_string(most.cells_y) +
                                    "), the model's window less one cell");
    }
}

std::vector<zelnor::DetectionBox> PythonDetector::detect(const cv::Mat& frame, zelnor::DetectOptions options) const {
    options.padding = padding_;
    return zelnor::detect(*model_, frame, options);
}

}  // namespace zelnor_python
