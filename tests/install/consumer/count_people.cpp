// A program outside the Zelnor tree: prints the result-file lines of one
// image, found with the model set that the installed package names
// (ZELNOR_MODEL_SET_FILE, from the CMake package or from pkg-config).
#include <cstdio>

#include <opencv2/imgcodecs.hpp>

#include <zelnor/base/error.h>
#include <zelnor/detector/model_set.h>
#include <zelnor/output/result_file.h>
#include <zelnor/zelnor_version.h>

#ifndef ZELNOR_MODEL_SET_FILE
#error "ZELNOR_MODEL_SET_FILE must name the installed model set"
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: count_people IMAGE\n");
        return 2;
    }
    std::fprintf(stderr, "zelnor %s, model %s\n", ZELNOR_VERSION, ZELNOR_MODEL_SET_FILE);
    try {
        // The library's defaults are zelnor-detect's: each model's own padding.
        const zelnor::ModelSetPtr models = zelnor::ModelSet::load(ZELNOR_MODEL_SET_FILE);
        const cv::Mat image = cv::imread(argv[1], cv::IMREAD_COLOR);
        for (const zelnor::DetectionBox& box : zelnor::detect(*models, image)) {
            std::printf("%s\n", zelnor::format_result_line(box).c_str());
        }
    } catch (const zelnor::Error& e) {
        std::fprintf(stderr, "count_people: %s\n", e.what());
        return 1;
    }
    return 0;
}
