// Boosting, the model file and the operating point on an easy synthetic
// problem: a dark bar with a light head against grey noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <fstream>
#include <sstream>

#include "channels/channel_stack.h"
#include "detector/pedestrian_detector.h"
#include "pyramid/resampling.h"
#include "detector/window_classifier.h"
#include "synthetic_scenes.h"
#include "tests/eval/temp_folder.h"
#include "train/boosted_trees.h"
#include "train/model_writer.h"
#include "train/operating_point.h"
#include "train/window_features.h"

using namespace zelnor;

namespace {

using zelnor_test::draw_person;
using zelnor_test::noise_frame;

// The window at level pixel 16, 16 of a 64 x 96 frame at scale 1: its
// cut-out with margin lies inside the frame, so the full frame's channels
// and the cut-out's agree cell for cell.
const WindowPlacement kWindow{1.0, 16.0, 16.0, false};

cv::Mat scene(bool person, uint64_t seed) {
    cv::Mat frame = noise_frame(64, 96, seed);
    if (person) draw_person(frame, frame_box_of_window(kWindow, WindowShape{}));
    return frame;
}

SampleSet samples(bool person, uint64_t first_seed, int count) {
    PedestrianDetector detector;
    SampleSet set{window_feature_count(detector), {}};
    std::vector<float> features(static_cast<size_t>(set.feature_count));
    for (int i = 0; i < count; ++i) {
        compute_window_features(detector, scene(person, first_seed + static_cast<uint64_t>(i)), kWindow, features.data());
        set.append(features.data());
    }
    return set;
}

std::vector<DepthTwoTree> train(int32_t trees, int32_t threads) {
    BoostingOptions options;
    options.tree_count = trees;
    options.thread_count = threads;
    return train_boosted_trees(samples(true, 1, 30), samples(false, 101, 30), options);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The scores classify_windows gives the window kWindow of frame.
std::vector<DetectionBox> classify_frame(PedestrianDetector& detector, const cv::Mat& frame) {
    MatrixStack* channels = compute_channels(detector, frame);
    MatrixStack* cells = aggregate_channels(*channels, detector.shrink);
    free_matrix_stack(channels);
    const int32_t rows = cells->matrices[0]->rows;
    const int32_t cols = cells->matrices[0]->cols;
    std::vector<double> level(static_cast<size_t>(detector.channel_count * rows * cols));
    for (int32_t c = 0; c < detector.channel_count; ++c)
        for (int32_t x = 0; x < cols; ++x)
            for (int32_t y = 0; y < rows; ++y)
                level[static_cast<size_t>((c * cols + x) * rows + y)] = cells->matrices[c]->data[y][x];
    free_matrix_stack(cells);
    std::vector<DetectionBox> found;
    for (const DetectionBox& box : classify_windows(detector, level.data(), cols, rows)) {
        if (box.left == 16 && box.top == 16) found.push_back(box);
    }
    return found;
}

class SyntheticModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        trees_ = train(12, 2);
        ASSERT_EQ(trees_.size(), 12u);
        model_ = model_from_trees(trees_, ChannelExponents{0.01f, 0.1f, 0.2f}, PedestrianDetector());
        path_ = folder_.path() + "/model.txt";
        std::string error;
        ASSERT_TRUE(write_model_file(path_, model_, error)) << error;
    }

    TempFolder folder_;
    std::vector<DepthTwoTree> trees_;
    ModelData model_;
    std::string path_;
};

TEST_F(SyntheticModelTest, SeparatesUnseenPatternsFromNoise) {
    const SampleSet people = samples(true, 1000, 20);
    const SampleSet noise = samples(false, 2000, 20);
    double lowest_person = DBL_MAX;
    double highest_noise = -DBL_MAX;
    for (size_t i = 0; i < people.size(); ++i) lowest_person = std::min(lowest_person, forest_score(trees_, people.sample(i)));
    for (size_t i = 0; i < noise.size(); ++i) highest_noise = std::max(highest_noise, forest_score(trees_, noise.sample(i)));
    EXPECT_GT(lowest_person, 0.0);
    EXPECT_LT(highest_noise, 0.0);
}

TEST_F(SyntheticModelTest, FileReloadsAndWritesBackTheSameBytes) {
    EXPECT_EQ(read_file(path_), model_text(model_));
    PedestrianDetector detector;
    ASSERT_TRUE(detector.load_model(path_.c_str()));
    EXPECT_EQ(detector.tree_count, 12);
    EXPECT_EQ(detector.nodes_per_tree, 7);
    EXPECT_EQ(model_text(model_from_detector(detector)), model_text(model_));
}

TEST_F(SyntheticModelTest, DetectorScoresTheWindowAsTrainingDid) {
    PedestrianDetector detector;
    ASSERT_TRUE(detector.load_model(path_.c_str()));
    detector.apply_tuning(-FLT_MAX, 0.0f);
    PedestrianDetector features_detector;
    std::vector<float> features(static_cast<size_t>(window_feature_count(features_detector)));
    for (bool person : {true, false}) {
        SCOPED_TRACE(person ? "person" : "noise");
        const cv::Mat frame = scene(person, 77);
        compute_window_features(features_detector, frame, kWindow, features.data());
        const std::vector<DetectionBox> found = classify_frame(detector, frame);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].score, forest_score(trees_, features.data()));
    }
}

TEST_F(SyntheticModelTest, FoldedOperatingPointMakesZeroTheThreshold) {
    PedestrianDetector features_detector;
    std::vector<float> features(static_cast<size_t>(window_feature_count(features_detector)));
    const cv::Mat person = scene(true, 78);
    compute_window_features(features_detector, person, kWindow, features.data());
    const double raw = forest_score(trees_, features.data());

    struct Case {
        const char* why;
        double threshold;
        bool accepted;
    };
    const Case cases[] = {{"threshold below the window's score", raw - 1.0, true},
                          {"threshold above the window's score", raw + 1.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ModelData folded = model_;
        fold_operating_point(folded, std::vector<float>(trees_.size(), -1.0f), static_cast<float>(c.threshold));
        std::string error;
        ASSERT_TRUE(write_model_file(path_, folded, error)) << error;
        PedestrianDetector detector;
        ASSERT_TRUE(detector.load_model(path_.c_str()));
        detector.apply_tuning(0.0f, 0.0f);  // the starting values of the dialog
        const std::vector<DetectionBox> found = classify_frame(detector, person);
        ASSERT_EQ(found.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_NEAR(found[0].score, raw - c.threshold, 1e-4);
        }
    }
}

TEST_F(SyntheticModelTest, RejectionTraceStaysBelowEveryPositive) {
    const SampleSet people = samples(true, 1, 30);
    const double margin = 0.5;
    for (double cap : {-1.0, 1e6}) {
        SCOPED_TRACE(cap);
        const std::vector<float> trace = rejection_trace(trees_, people, margin, cap, 3);
        ASSERT_EQ(trace.size(), trees_.size());
        for (size_t t = 0; t < trees_.size(); ++t) {
            double lowest = DBL_MAX;
            for (size_t i = 0; i < people.size(); ++i) {
                double running = 0.0;
                for (size_t k = 0; k <= t; ++k) running += tree_output(trees_[k], people.sample(i));
                lowest = std::min(lowest, running);
            }
            EXPECT_FLOAT_EQ(trace[t], static_cast<float>(std::min(cap, lowest - margin)));
        }
    }
}

TEST(BoostingTest, SameTreesForEveryThreadCount) {
    const ModelData one = model_from_trees(train(6, 1), ChannelExponents{}, PedestrianDetector());
    const ModelData five = model_from_trees(train(6, 5), ChannelExponents{}, PedestrianDetector());
    EXPECT_EQ(model_text(one), model_text(five));
}

TEST(BoostingTest, NoTreesWithoutBothClasses) {
    BoostingOptions options;
    options.tree_count = 4;
    EXPECT_TRUE(train_boosted_trees(samples(true, 1, 5), SampleSet{1280, {}}, options).empty());
}

TEST(ModelFileTest, UnwritableFolderIsReported) {
    std::string error;
    EXPECT_FALSE(write_model_file("/nonexistent-folder/model.txt", ModelData{}, error));
    EXPECT_NE(error.find("/nonexistent-folder/model.txt"), std::string::npos);
}

}  // namespace
