/*
 * Builds a worker's detector on its first request and keeps it in that worker's slot. Slots are
 * read and filled without a lock, so two threads must not use the same worker number at once.
 */
#include "train/detector_pool.h"

#include "detector/pedestrian_detector.h"

namespace zelnor {

DetectorPool::DetectorPool(int32_t worker_count, std::string model_path)
    : model_path_(std::move(model_path)), detectors_(static_cast<size_t>(worker_count)) {}

DetectorPool::~DetectorPool() = default;

PedestrianDetector* DetectorPool::at(int32_t worker) {
    std::unique_ptr<PedestrianDetector>& detector = detectors_[static_cast<size_t>(worker)];
    if (!detector) {
        auto made = std::make_unique<PedestrianDetector>();
        made->load_report_stream = nullptr;  // one model, loaded by every worker: no announcement each time
        if (!model_path_.empty()) {
            std::lock_guard<std::mutex> lock(load_mutex_);
            // A failed load leaves the slot empty, so the next call tries again.
            if (!made->load_model(model_path_.c_str())) return nullptr;
        }
        made->thread_count = 1;
        detector = std::move(made);
    }
    return detector.get();
}

}  // namespace zelnor
