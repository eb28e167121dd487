// The library's Model and detect() on the shipped models: a program of its
// own gets zelnor-detect's boxes at the defaults, the façade's boxes bit for
// bit at any values, and --min-score's boxes thin out monotonically.
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "detector/detect_options.h"
#include "detector/frame_preparation.h"
#include "detector/model.h"
#include "detector/pedestrian_detector.h"
#include "output/result_file.h"
#include "shipped_model.h"
#include "tests/detector/box_compare.h"
#include "tests/tools/program_runner.h"

using namespace zelnor;  // NOLINT(google-build-using-namespace)

namespace {

struct ShippedFile {
    std::string path;
    std::string results;  // the folder of its stored zelnor-detect results
    float lowest;         // the low end of its calibrated threshold range
};

std::vector<ShippedFile> shipped_files() {
    return {{shipped_model_path(), ZELNOR_TEST_DATA, -21.0f},
            {fast_model_path(), std::string(ZELNOR_TEST_DATA) + "/fast", -23.0f}};
}

cv::Mat sample(const std::string& name) { return cv::imread(sample_path(name), cv::IMREAD_COLOR); }

std::string result_text(const std::vector<DetectionBox>& boxes) {
    std::string text;
    for (const DetectionBox& box : boxes) text += format_result_line(box) + "\n";
    return text;
}

using zelnor_test::same_boxes_bitwise;

// The files say how they are run: the padding they were trained for and
// the calibrated range the threshold tests of this folder use.
TEST(LibraryDefaults, ShippedModelsDeclareTheirPaddingAndThresholdRange) {
    for (const ShippedFile& file : shipped_files()) {
        const ModelRunSettings run = Model::load(file.path)->run_settings();
        EXPECT_EQ(run.padding.cells_x, 2) << file.path;
        EXPECT_EQ(run.padding.cells_y, 2) << file.path;
        ASSERT_TRUE(run.threshold_range.has_value()) << file.path;
        EXPECT_EQ(run.threshold_range->low, file.lowest) << file.path;
        EXPECT_EQ(run.threshold_range->high, 0.0f) << file.path;
    }
}

// detect(model, frame) with default options writes zelnor-detect's stored
// result files, byte for byte.
TEST(LibraryDefaults, DefaultOptionsGiveZelnorDetectsStoredResults) {
    for (const ShippedFile& file : shipped_files()) {
        const ModelPtr model = Model::load(file.path);
        for (const std::string& name : sample_names()) {
            SCOPED_TRACE(file.path + " on " + name);
            const std::string stored = read_text_file(file.results + "/" + name + ".txt");
            ASSERT_FALSE(stored.empty());
            EXPECT_EQ(result_text(detect(*model, sample(name))), stored);
        }
    }
}

// The façade as specified (fields set by hand, detect_prepared) and
// detect() with the same values give the same boxes bit for bit.
TEST(LibraryDefaults, DetectEqualsTheFacadeBitForBit) {
    const struct {
        const char* name;
        float threshold, offset;
        LevelPadding padding;
        double min_height, border;
        int32_t threads;
        bool refine = false;
    } cases[] = {
        {"defaults", 0.0f, 0.0f, {2, 2}, 0.0, 0.0, 1},
        {"no padding", 0.0f, 0.0f, {0, 0}, 0.0, 0.0, 4},
        {"low threshold and padding 1,3", -8.0f, 0.0f, {1, 3}, 0.0, 0.0, 3},
        {"lenient offset", 0.0f, 0.002f, {2, 2}, 0.0, 0.0, 8},
        {"strict offset and a border", 0.0f, -0.001f, {2, 2}, 0.0, 0.1, 2},
        {"small people", 0.0f, 0.0f, {2, 2}, 40.0, 0.0, 6},
        {"refined at a low threshold", -8.0f, 0.0f, {2, 2}, 0.0, 0.0, 5, true},
        {"refined small people", 0.0f, 0.0f, {2, 2}, 40.0, 0.1, 2, true},
    };
    const cv::Mat frame = sample(sample_names()[0]);
    for (const ShippedFile& file : shipped_files()) {
        const ModelPtr model = Model::load(file.path);
        PedestrianDetector facade;
        facade.load_report_stream = nullptr;
        ASSERT_TRUE(facade.load_model(file.path.c_str()));
        for (const auto& c : cases) {
            SCOPED_TRACE(file.path + ": " + c.name);
            facade.apply_tuning(c.threshold, c.offset);
            facade.level_padding = c.padding;
            facade.thread_count = c.threads;
            facade.refine_boxes = c.refine;
            const std::vector<DetectionBox> want = detect_prepared(facade, frame, {c.min_height, c.border});
            DetectOptions options;
            options.threshold = c.threshold;
            options.offset = c.offset;
            options.padding = c.padding;
            options.min_height = c.min_height;
            options.border = c.border;
            options.threads = 9 - c.threads;
            options.refine = c.refine;
            EXPECT_TRUE(same_boxes_bitwise(detect(*model, frame, options), want));
            EXPECT_FALSE(want.empty());
        }
    }
}

// Raising the minimum score keeps exactly the boxes scoring at least it,
// fewer and fewer, for every value: unlike the threshold above its range,
// it never drops a box that scores more.
TEST(LibraryDefaults, MinScoreKeepsFewerSurerBoxesMonotonically) {
    for (const ShippedFile& file : shipped_files()) {
        const ModelPtr model = Model::load(file.path);
        for (const std::string& name : sample_names()) {
            SCOPED_TRACE(file.path + " on " + name);
            const cv::Mat frame = sample(name);
            const std::vector<DetectionBox> every = detect(*model, frame);
            ASSERT_GE(every.size(), 2u);
            size_t before = every.size();
            for (double min_score = 0.0; min_score <= every.front().score + 10.0; min_score += 5.0) {
                DetectOptions options;
                options.min_score = min_score;
                const std::vector<DetectionBox> kept = detect(*model, frame, options);
                std::vector<DetectionBox> want;
                for (const DetectionBox& b : every) {
                    if (b.score >= min_score) want.push_back(b);
                }
                EXPECT_TRUE(same_boxes_bitwise(kept, want)) << min_score;
                EXPECT_LE(kept.size(), before) << min_score;
                before = kept.size();
            }
            EXPECT_EQ(before, 0u) << "none above the best score";
            DetectOptions at_best;
            at_best.min_score = every.front().score;
            EXPECT_FALSE(detect(*model, frame, at_best).empty()) << "at least S keeps a box scoring exactly S";
        }
    }
}

}  // namespace
