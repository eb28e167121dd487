#include "python/python_detector.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include <opencv2/core.hpp>

#include "detector/model_reader.h"

namespace zelnor_python {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads the whole file once to learn why it would be refused, so that the
// reason reaches Python instead of standard error.
void check_model_file(const std::string& path, int32_t shrink) {
    std::error_code status_error;
    const auto status = std::filesystem::status(path, status_error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw ModelRefused("model file \"" + path + "\" refused: it is not a regular file");
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) throw ModelUnreadable(path, errno);
    zelnor::ModelData model;
    std::string error;
    if (!zelnor::read_model(file.get(), shrink, model, error)) {
        throw ModelRefused("model file \"" + path + "\" refused: " + error);
    }
    if (model.tree_count <= 0) {
        throw ModelRefused("model file \"" + path + "\" refused: it holds no trees");
    }
}

}  // namespace

namespace {

uint32_t bits_of(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

bool Tuning::operator==(const Tuning& other) const {
    // Bit patterns, so that -0.0 and 0.0 count as different tunings like any
    // other two values that could give different node values.
    return bits_of(threshold) == bits_of(other.threshold) && bits_of(offset) == bits_of(other.offset) &&
           thread_count == other.thread_count;
}

PythonDetector::PythonDetector(const std::string& model_path) : model_path_(model_path) {
    check_model_file(model_path, detector_.shrink);
    detector_.load_report_stream = nullptr;
    if (!detector_.load_model(model_path.c_str())) {
        throw ModelRefused("model file \"" + model_path + "\" refused");
    }
    detector_.apply_tuning(installed_.threshold, installed_.offset);
    detector_.thread_count = installed_.thread_count;
}

std::vector<zelnor::DetectionBox> PythonDetector::detect(const cv::Mat& frame,
                                                        const Tuning& tuning) {
    {
        // detect() only reads the detector: calls with the same tuning share it.
        std::shared_lock<std::shared_mutex> reading(mutex_);
        if (installed_ == tuning) return detector_.detect(frame);
    }
    // Another tuning: install it with the detector to this call alone and
    // detect before letting go, so that a call never waits forever behind
    // calls that keep installing theirs.
    std::unique_lock<std::shared_mutex> writing(mutex_);
    if (!(installed_ == tuning)) {
        detector_.apply_tuning(tuning.threshold, tuning.offset);
        detector_.thread_count = tuning.thread_count;
        installed_ = tuning;
    }
    return detector_.detect(frame);
}

}  // namespace zelnor_python
