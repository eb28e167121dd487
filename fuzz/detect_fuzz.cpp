// Fuzz target: detection on small frames of any size and content. The first
// bytes choose the frame's width and height (1..80), the cascade threshold,
// whether a model is loaded and the level padding (0..7 columns, 0..15
// rows); the rest are the pixels (repeated to fill
// the frame). detect must return boxes inside sensible bounds without a
// crash, an undefined operation or a leak.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>

#include "detector/pedestrian_detector.h"

using namespace zelnor;

namespace {

// One depth-1 tree over the first lightness cell, and two trees that test
// two more features (gradient magnitude, an orientation bin).
const char kModel[] =
    "32 64 3 6 1 0 0 0.1 0.1 2 3  0 0 320 0 1000 1279  1.0 0 1.0 0 0.5 0.5  1 1 2  3 3 "
    "0 0 0 1 0 0 2 0 0  0.5 0 0 0.01 0 0 0.2 0 0  2 0 0 2 0 0 2 0 0  0 -1 1 0 -0.5 0.5 0 1 -1";

std::string g_folder;
std::string g_model_path;

void remove_model() {
    ::unlink(g_model_path.c_str());
    ::rmdir(g_folder.c_str());
}

int init_model() {
    char folder[] = "/tmp/zelnor-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    g_folder = folder;
    g_model_path = g_folder + "/model.txt";
    std::atexit(remove_model);
    std::FILE* file = std::fopen(g_model_path.c_str(), "w");
    if (file == nullptr || std::fputs(kModel, file) < 0 || std::fclose(file) != 0) std::abort();
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int initialised = init_model();
    (void)initialised;
    if (size < 4) return 0;
    const int width = 1 + data[0] % 80;
    const int height = 1 + data[1] % 80;
    const float threshold = (static_cast<int8_t>(data[2])) / 16.0f;
    const bool with_model = (data[3] & 1) != 0;
    const LevelPadding padding{(data[3] >> 1) & 7, (data[3] >> 4) & 15};
    data += 4;
    size -= 4;

    cv::Mat frame(height, width, CV_8UC3);
    for (size_t i = 0; i < frame.total() * 3; ++i) frame.data[i] = size > 0 ? data[i % size] : 0;

    PedestrianDetector detector;
    detector.load_report_stream = nullptr;
    detector.thread_count = 1;
    if (with_model && !detector.load_model(g_model_path.c_str())) std::abort();
    detector.apply_tuning(threshold, 0.0f);
    detector.level_padding = padding;
    const std::vector<DetectionBox> boxes = detector.detect(frame);
    for (const DetectionBox& box : boxes) {
        if (box.width <= 0 || box.height <= 0 || std::isnan(box.score)) std::abort();
    }
    return 0;
}
