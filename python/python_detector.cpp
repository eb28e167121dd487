#include "python/python_detector.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include <opencv2/core.hpp>

#include "channels/error.h"
#include "detector/model_reader.h"

namespace zelnor_python {

namespace {

uint32_t bits_of(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The whole file, read only when it is a regular file: anything else goes
// to the detector's own loader, which refuses it with its reason.
std::string file_bytes(zelnor::PedestrianDetector& detector, const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) throw ModelUnreadable(path, ENOENT);
    if (!std::filesystem::is_regular_file(path, error)) {
        try {
            detector.install_model_file(path.c_str());
        } catch (const zelnor::Error& refused) {
            throw ModelRefused(refused.what());
        }
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ModelUnreadable(path, errno != 0 ? errno : EACCES);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Parses the bytes as a model file and installs them, or throws
// ModelRefused with the reason the file loader would give.
void install_bytes(zelnor::PedestrianDetector& detector, const std::string& bytes, const std::string& name) {
    const auto refuse = [&name](const std::string& why) {
        return ModelRefused("model file \"" + name + "\" refused: " + why);
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r"), &std::fclose);
    if (!file) throw refuse(std::string("it cannot be read: ") + std::strerror(errno));
    std::string why;
    zelnor::ModelData model;
    const bool well_formed = zelnor::read_model(file.get(), detector.shrink, model, why);
    if (!well_formed || !detector.install_model(model)) throw refuse(why);
}

}  // namespace

bool Tuning::operator==(const Tuning& other) const {
    // Bit patterns, so that -0.0 and 0.0 count as different tunings like any
    // other two values that could give different node values.
    return bits_of(threshold) == bits_of(other.threshold) && bits_of(offset) == bits_of(other.offset) &&
           thread_count == other.thread_count;
}

PythonDetector::PythonDetector(const std::string& model_path, const zelnor::LevelPadding& padding)
    : model_path_(model_path), model_bytes_(file_bytes(detector_, model_path)) {
    install(padding);
}

PythonDetector::PythonDetector(std::string model_bytes, const std::string& model_path,
                               const zelnor::LevelPadding& padding)
    : model_path_(model_path), model_bytes_(std::move(model_bytes)) {
    install(padding);
}

void PythonDetector::install(const zelnor::LevelPadding& padding) {
    install_bytes(detector_, model_bytes_, model_path_);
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
}

std::vector<zelnor::DetectionBox> PythonDetector::detect(const cv::Mat& frame, const Tuning& tuning,
                                                        const zelnor::FramePreparation& preparation) {
    {
        // detect() only reads the detector: calls with the same tuning share it.
        std::shared_lock<std::shared_mutex> reading(mutex_);
        if (installed_ == tuning) return zelnor::detect_prepared(detector_, frame, preparation);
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
    return zelnor::detect_prepared(detector_, frame, preparation);
}

}  // namespace zelnor_python
