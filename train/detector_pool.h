#pragma once
// DetectorPool: one PedestrianDetector per worker of a parallel pass, made
// on first use. A detector fills its lookup tables on first use and so must
// not serve two threads at once; the pool gives every worker its own. With a
// model path the detectors load that model (and run detection single-
// threaded: the pass itself is parallel); without one they keep the
// defaults, which is all the channel computation needs.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelnor {

class PedestrianDetector;

class DetectorPool {
public:
    DetectorPool(int32_t worker_count, std::string model_path = "");
    ~DetectorPool();

    // The worker's detector, or null when the model file does not load.
    PedestrianDetector* at(int32_t worker);

private:
    std::string model_path_;
    std::vector<std::unique_ptr<PedestrianDetector>> detectors_;
    std::mutex load_mutex_;  // load_model reports on standard output: one load at a time
};

}  // namespace zelnor
