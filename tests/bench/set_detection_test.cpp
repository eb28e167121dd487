// The detection zelnor-bench times and zelnor-hog-peer runs: a set file
// gives exactly zelnor::detect(ModelSet)'s boxes, with its levels shared or
// each model computing its own; a single model file gives exactly the boxes
// of the detector's own fields at the same values; zelnor-hog-peer writes a
// set's boxes unchanged and names a refused set file's reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "bench_frame.h"
#include "detector/frame_preparation.h"
#include "detector/model_set.h"
#include "detector/pedestrian_detector.h"
#include "tests/detector/box_compare.h"
#include "tests/tools/program_runner.h"
#include "timed_model.h"

using namespace zelnor;  // NOLINT(google-build-using-namespace)
using zelnor_test::same_boxes_bitwise;

namespace {

const std::string kModels = std::string(ZELNOR_SOURCE_DIR) + "/models/";

cv::Mat sample_crop() {
    const cv::Mat frame = cv::imread(std::string(ZELNOR_SOURCE_DIR) + "/samples/vtest-frame-490.jpg");
    return frame(cv::Rect(250, 120, 300, 330)).clone();
}

// The frames: a tiny synthetic one, on which only a low threshold keeps
// boxes, and a crop of the sample holding people.
TEST(TimedModel, ASetGivesTheBoxesOfDetectWithTheSetSharedOrNot) {
    const cv::Mat frames[] = {synthetic_frame(96, 160, 3), sample_crop()};
    const ModelSetPtr set = ModelSet::load(kModels + "pedestrian-set.txt");
    ASSERT_EQ(set->members().size(), 2U);
    size_t boxes = 0;
    for (const cv::Mat& frame : frames) {
        for (const float threshold : {0.0f, -2.0f}) {
            for (const int32_t threads : {1, 4}) {
                DetectOptions options;
                options.threshold = threshold;
                options.threads = threads;
                const std::vector<DetectionBox> expected = detect(*set, frame, options);
                for (const bool shared : {true, false}) {
                    TimedModel timed(kModels + "pedestrian-set.txt", std::nullopt, 0.0, shared);
                    timed.options().threshold = threshold;
                    timed.options().threads = threads;
                    EXPECT_TRUE(same_boxes_bitwise(timed.detect(frame), expected))
                        << frame.cols << "x" << frame.rows << " threshold " << threshold << " threads " << threads
                        << (shared ? " shared" : " unshared");
                }
                boxes += expected.size();
                if (frame.cols > 200) {
                    EXPECT_FALSE(expected.empty());
                }
            }
        }
    }
    EXPECT_GT(boxes, 0U);
    const TimedModel unshared(kModels + "pedestrian-set.txt", std::nullopt, 0.0, false);
    EXPECT_EQ(unshared.label(), "pedestrian-set.txt unshared");
    EXPECT_EQ(unshared.member_names(), (std::vector<std::string>{"pedestrian.txt", "pedestrian-tall.txt"}));
    EXPECT_EQ(TimedModel(kModels + "pedestrian.txt", std::nullopt, 0.0).member_names(),
              std::vector<std::string>{"pedestrian.txt"});
}

// The benchmark used to time the detector's own fields (threshold 0, offset
// 0, the padding the file declares); a single model file still gives those
// boxes, with the padding and border given or not.
TEST(TimedModel, ASingleModelGivesTheBoxesOfTheDetectorsFields) {
    const std::string path = kModels + "pedestrian.txt";
    const cv::Mat frame = sample_crop();
    PedestrianDetector detector;
    detector.load_report_stream = nullptr;
    ASSERT_TRUE(detector.load_model(path.c_str()));
    detector.apply_tuning(0.0f, 0.0f);
    detector.thread_count = 3;
    const struct {
        std::optional<LevelPadding> padding;
        double border;
    } cases[] = {{std::nullopt, 0.0}, {LevelPadding{1, 1}, 0.0}, {std::nullopt, 0.1}};
    for (const auto& c : cases) {
        detector.level_padding = c.padding.value_or(Model::declared_run_settings(path).padding);
        TimedModel timed(path, c.padding, c.border);
        timed.options().threads = 3;
        const std::vector<DetectionBox> expected = detect_prepared(detector, frame, FramePreparation{0.0, c.border});
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(same_boxes_bitwise(timed.detect(frame), expected))
            << (c.padding ? "padding given" : "declared padding") << " border " << c.border;
    }
}

// The rows of a peer CSV as boxes, in the order written.
std::vector<DetectionBox> read_peer_rows(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    std::vector<DetectionBox> boxes;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
        if (fields.size() != 7) return {};
        DetectionBox box;
        box.left = std::stoi(fields[2]);
        box.top = std::stoi(fields[3]);
        box.width = std::stoi(fields[4]);
        box.height = std::stoi(fields[5]);
        box.score = std::strtod(fields[6].c_str(), nullptr);
        boxes.push_back(box);
    }
    return boxes;
}

TEST(HogPeer, RunsAModelSetAndWritesItsBoxes) {
    TempFolder folder;
    const cv::Mat frame = sample_crop();
    ASSERT_TRUE(cv::imwrite(folder / "crop.png", frame));
    for (const char* threads : {"1", "4"}) {
        const ProgramRun run = run_program(ZELNOR_HOG_PEER_PROGRAM,
                                           {"--detector", "zelnor", "--model", kModels + "pedestrian-set.txt",
                                            "--threads", threads, "--output", "boxes.csv", "crop.png"},
                                           folder.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find("Zelnor detect: 1 frames"), std::string::npos) << run.out;
        DetectOptions options;
        options.threads = 1;
        const std::vector<DetectionBox> expected = detect(*ModelSet::load(kModels + "pedestrian-set.txt"), frame, options);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(same_boxes_bitwise(read_peer_rows(folder / "boxes.csv"), expected)) << threads << " threads";
    }
}

TEST(HogPeer, NamesTheReasonASetFileIsRefused) {
    TempFolder folder;
    ASSERT_TRUE(cv::imwrite(folder / "tiny.png", synthetic_frame(64, 96, 5)));
    std::ofstream(folder / "set.txt") << "zelnor-model-set\nmodel nowhere.txt\n";
    const ProgramRun run = run_program(
        ZELNOR_HOG_PEER_PROGRAM, {"--detector", "zelnor", "--model", "set.txt", "--output", "o.csv", "tiny.png"},
        folder.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("model set \"set.txt\" refused"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nowhere.txt"), std::string::npos) << run.err;
}

}  // namespace
