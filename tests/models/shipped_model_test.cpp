// The account of the threshold and the offset in docs/model.md, checked on the
// shipped models and the bundled samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <tuple>

#include "detector/model.h"
#include "detector/pedestrian_detector.h"
#include "shipped_model.h"

using namespace zelnor;

namespace {

constexpr float kHighest = 0.0f;

// What docs/model.md states for each model: the low end of its calibrated
// range, and on the sample the threshold above 0 that still keeps its four
// boxes (scoring from least to most) and the one that keeps none.
struct ShippedModel {
    std::string name;
    std::string path;
    float lowest;
    float four_left, none_left;
    double least, most;
};

void PrintTo(const ShippedModel& m, std::ostream* out) { *out << m.name; }

class ShippedModelTest : public ::testing::TestWithParam<ShippedModel> {
protected:
    void SetUp() override {
        detector_.load_report_stream = nullptr;
        ASSERT_TRUE(detector_.load_model(GetParam().path.c_str()));
        detector_.thread_count = 4;
        // As the tools detect with it: with the padding its file declares.
        detector_.level_padding = Model::declared_run_settings(GetParam().path).padding;
        for (const std::string& name : sample_names()) {
            frames_.push_back(cv::imread(sample_path(name), cv::IMREAD_COLOR));
            ASSERT_FALSE(frames_.back().empty()) << name;
        }
    }

    std::vector<DetectionBox> boxes(size_t sample, float threshold, float offset = 0.0f) {
        detector_.apply_tuning(threshold, offset);
        return detector_.detect(frames_[sample]);
    }

    PedestrianDetector detector_;
    std::vector<cv::Mat> frames_;
};

bool same_box(const DetectionBox& a, const DetectionBox& b) {
    return std::tie(a.left, a.top, a.width, a.height, a.score) == std::tie(b.left, b.top, b.width, b.height, b.score);
}

// "Over thresholds from the model's low end to kHighest (the default) a
// threshold T gives exactly the boxes that score above T at the low end":
// nothing vanishes early, raising the threshold drops boxes lowest score
// first.
TEST_P(ShippedModelTest, InTheRangeAThresholdKeepsExactlyTheBoxesScoringAboveIt) {
    const float lowest = GetParam().lowest;
    for (size_t s = 0; s < frames_.size(); ++s) {
        const std::vector<DetectionBox> widest = boxes(s, lowest);
        ASSERT_FALSE(widest.empty());
        for (int step = 0; lowest + static_cast<float>(step) <= kHighest; ++step) {
            const float t = lowest + static_cast<float>(step);
            SCOPED_TRACE(sample_names()[s] + " at threshold " + std::to_string(t));
            std::vector<DetectionBox> expected;
            for (const DetectionBox& b : widest) {
                if (b.score > t) expected.push_back(b);
            }
            const std::vector<DetectionBox> found = boxes(s, t);
            ASSERT_EQ(found.size(), expected.size());
            for (size_t k = 0; k < found.size(); ++k) EXPECT_TRUE(same_box(found[k], expected[k])) << k;
        }
    }
}

// "Raising it keeps fewer, surer boxes all the way up to where none is
// left; every box scores above the threshold it was found at."
TEST_P(ShippedModelTest, RaisingTheThresholdThinsTheBoxesUntilNoneIsLeft) {
    for (size_t s = 0; s < frames_.size(); ++s) {
        SCOPED_TRACE(sample_names()[s]);
        size_t before = boxes(s, GetParam().lowest).size();
        bool emptied = false;
        for (float t = GetParam().lowest; t <= 400.0f && !emptied; t += 2.0f) {
            const std::vector<DetectionBox> found = boxes(s, t);
            EXPECT_LE(found.size(), before) << t;
            for (const DetectionBox& b : found) EXPECT_GT(b.score, t);
            before = found.size();
            emptied = found.empty();
        }
        EXPECT_TRUE(emptied);
        EXPECT_FALSE(boxes(s, kHighest).empty()) << "the whole calibrated range holds boxes";
    }
    // "On the sample, four boxes scoring 67 to 85 at 0.5, none at 1" (the
    // fast model: 78 to 91 at 2.5, none at 3; the tall model: 26 to 83 at
    // 0.5, none at 3).
    const std::vector<DetectionBox> at_top = boxes(0, GetParam().four_left);
    ASSERT_EQ(at_top.size(), 4u);
    EXPECT_NEAR(at_top.front().score, GetParam().most, 0.5);
    EXPECT_NEAR(at_top.back().score, GetParam().least, 0.5);
    EXPECT_TRUE(boxes(0, GetParam().none_left).empty());
}

// "The default (0, 0) finds the people of the sample; lowering the
// threshold finds more boxes."
TEST_P(ShippedModelTest, DefaultsFindPeopleAndLoweringFindsMore) {
    for (size_t s = 0; s < frames_.size(); ++s) {
        SCOPED_TRACE(sample_names()[s]);
        const size_t at_default = boxes(s, 0.0f).size();
        EXPECT_GE(at_default, 2u);
        EXPECT_GT(boxes(s, GetParam().lowest).size(), at_default);
    }
}

// "The offset is added to every node value: after t trees the running score
// moves by t * O. A positive offset is lenient, a negative one strict."
TEST_P(ShippedModelTest, OffsetMovesEveryScoreByTreesTimesOffset) {
    const double trees = detector_.tree_count;
    for (size_t s = 0; s < frames_.size(); ++s) {
        SCOPED_TRACE(sample_names()[s]);
        const std::vector<DetectionBox> plain = boxes(s, 0.0f);
        ASSERT_FALSE(plain.empty());
        size_t before = 0;
        for (float offset : {-0.004f, -0.002f, 0.0f, 0.002f, 0.004f}) {
            SCOPED_TRACE(offset);
            const std::vector<DetectionBox> found = boxes(s, 0.0f, offset);
            EXPECT_GE(found.size(), before);
            before = found.size();
            if (found.empty()) continue;
            // The best box is the same window, its score moved by T * O.
            if (found[0].left == plain[0].left && found[0].top == plain[0].top) {
                EXPECT_NEAR(found[0].score, plain[0].score + trees * offset, 1e-3 * trees * std::fabs(offset) + 1e-3);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedModels, ShippedModelTest,
                         ::testing::Values(ShippedModel{"default", shipped_model_path(), -21.0f, 0.5f, 1.0f, 67.1, 84.5},
                                           ShippedModel{"fast", fast_model_path(), -23.0f, 2.5f, 3.0f, 78.0, 91.0},
                                           ShippedModel{"tall", tall_model_path(), -20.0f, 0.5f, 3.0f, 25.7, 82.9}),
                         [](const ::testing::TestParamInfo<ShippedModel>& info) { return info.param.name; });

}  // namespace
