#include "python/python_detector.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include <opencv2/core.hpp>

#include "channels/error.h"

namespace zelnor_python {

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
           thread_count == other.thread_count && refine == other.refine && memory_budget == other.memory_budget;
}

PythonDetector::PythonDetector(const std::string& model_path, const zelnor::LevelPadding& padding)
    : model_path_(model_path) {
    // A path that names nothing is the caller's FileNotFoundError; every
    // other refusal carries the loader's reason.
    std::error_code missing;
    if (!std::filesystem::exists(model_path, missing)) throw ModelUnreadable(model_path, ENOENT);
    try {
        detector_.install_model_file(model_path.c_str());
    } catch (const zelnor::Error& refused) {
        throw ModelRefused(refused.what());
    }
    const zelnor::LevelPadding most = detector_.largest_level_padding();
    if (padding.cells_x < 0 || padding.cells_y < 0 || padding.cells_x > most.cells_x ||
        padding.cells_y > most.cells_y) {
        throw std::invalid_argument("padding (" + std::to_string(padding.cells_x) + ", " +
                                    std::to_string(padding.cells_y) + ") is not from (0, 0) to (" +
                                    std::to_string(most.cells_x) + ", " + std::to_string(most.cells_y) +
                                    "), the model's window less one cell");
    }
    detector_.level_padding = padding;
    detector_.apply_tuning(installed_.threshold, installed_.offset);
    detector_.thread_count = installed_.thread_count;
    detector_.refine_boxes = installed_.refine;
    detector_.memory_budget = installed_.memory_budget;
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
        detector_.refine_boxes = tuning.refine;
        detector_.memory_budget = tuning.memory_budget;
        installed_ = tuning;
    }
    return detector_.detect(frame);
}

}  // namespace zelnor_python
