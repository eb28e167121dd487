#include "python/python_detector.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include <opencv2/core.hpp>

#include "base/error.h"
#include "detector/model_reader.h"

namespace zelnor_python {

namespace {

// The whole file, opened as the model loader opens one (only a regular
// file), or ModelUnreadable / ModelRefused with the loader's reason.
std::string model_file_text(const std::string& path) {
    // A path that names nothing is the caller's FileNotFoundError.
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) throw ModelUnreadable(path, ENOENT);
    std::string why;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(zelnor::open_model_file(path.c_str(), why), &std::fclose);
    if (!file) throw ModelRefused("model file \"" + path + "\" refused: " + why);
    std::string text;
    char buffer[1 << 16];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, count);
    if (std::ferror(file.get())) throw ModelUnreadable(path, errno != 0 ? errno : EIO);
    return text;
}

}  // namespace

PythonDetector::PythonDetector(const std::string& model_path, const std::optional<zelnor::LevelPadding>& padding)
    : PythonDetector(model_file_text(model_path), model_path, padding) {}

PythonDetector::PythonDetector(std::string model_text, const std::string& model_path,
                               const std::optional<zelnor::LevelPadding>& padding)
    : model_path_(model_path), model_text_(std::move(model_text)), padding_(padding) {
    try {
        model_ = zelnor::Model::from_file_text(model_text_, model_path_);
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

zelnor::LevelPadding PythonDetector::padding_in_use() const {
    return padding_.value_or(model_->run_settings().padding);
}

std::vector<zelnor::DetectionBox> PythonDetector::detect(const cv::Mat& frame, zelnor::DetectOptions options) const {
    options.padding = padding_;
    return zelnor::detect(*model_, frame, options);
}

}  // namespace zelnor_python
