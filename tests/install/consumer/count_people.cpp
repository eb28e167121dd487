// A program outside the Zelnor tree: prints the result-file lines of one
// image, found with the model that the installed package names
// (ZELNOR_MODEL_FILE, from the CMake package or from pkg-config).
#include <cstdio>

#include <opencv2/imgcodecs.hpp>

#include <zelnor/detector/pedestrian_detector.h>
#include <zelnor/output/result_file.h>
#include <zelnor/zelnor_version.h>

#ifndef ZELNOR_MODEL_FILE
#error "ZELNOR_MODEL_FILE must name the installed model"
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: count_people IMAGE\n");
        return 2;
    }
    std::fprintf(stderr, "zelnor %s, model %s\n", ZELNOR_VERSION, ZELNOR_MODEL_FILE);
    zelnor::PedestrianDetector detector;
    detector.load_report_stream = nullptr;
    if (!detector.load_model(ZELNOR_MODEL_FILE)) return 1;
    detector.apply_tuning(0.0f, 0.0f);
    const cv::Mat image = cv::imread(argv[1], cv::IMREAD_COLOR);
    for (const zelnor::DetectionBox& box : detector.detect(image)) {
        std::printf("%s\n", zelnor::format_result_line(box).c_str());
    }
    return 0;
}
