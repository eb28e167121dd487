// ModelSet: set files are read or refused with their reason, a single model
// file is a set that detects exactly as the model, the shipped pair finds
// the same boxes with its levels shared as with a pyramid per model, and a
// scaled model's early rejection stays exact at the common threshold.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "detector/detect_frame.h"
#include "detector/model_set.h"
#include "detector/non_maximum_suppression.h"
#include "tests/detector/box_compare.h"
#include "tests/temp_folder.h"

using namespace zelnor;  // NOLINT(google-build-using-namespace)

namespace {

using zelnor_test::same_boxes_bitwise;

const std::string kModels = std::string(ZELNOR_SOURCE_DIR) + "/models/";

cv::Mat sample_frame() { return cv::imread(std::string(ZELNOR_SOURCE_DIR) + "/samples/vtest-frame-490.jpg"); }

std::string refusal(const std::string& text, TempFolder& folder) {
    try {
        ModelSet::load(folder.write("set.txt", text));
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::model_refused);
        return e.what();
    }
    return "";
}

TEST(ModelSetFile, ReadsModelsAndScalesFromTheSetFilesFolder) {
    TempFolder folder;
    const std::string model = kModels + "pedestrian.txt";
    const std::string text = "\n  zelnor-model-set\n# a comment\n\nmodel " + model + "\nmodel " + model +
                             "\n  score-scale 0.5 \n";
    const ModelSetPtr set = ModelSet::load(folder.write("set.txt", text));
    ASSERT_EQ(set->members().size(), 2U);
    EXPECT_EQ(set->members()[0].score_scale, 1.0);
    EXPECT_EQ(set->members()[1].score_scale, 0.5);
    EXPECT_FALSE(set->single());

    const std::vector<ModelSetEntry> entries = parse_model_set("zelnor-model-set\nmodel a b.txt\n", "s");
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].path, "a b.txt");  // the rest of the line, spaces and all
    EXPECT_EQ(model_set_member_path("/x/y/set.txt", "m.txt"), "/x/y/m.txt");
    EXPECT_EQ(model_set_member_path("/x/y/set.txt", "/z/m.txt"), "/z/m.txt");
    EXPECT_EQ(model_set_member_path("set.txt", "m.txt"), "m.txt");
}

TEST(ModelSetFile, RefusesMalformedSetsAndSaysWhy) {
    TempFolder folder;
    const std::string model = "model " + kModels + "pedestrian.txt\n";
    const struct {
        const char* why;
        std::string text;
        const char* reason;
    } cases[] = {
        {"no model", "zelnor-model-set\n# nothing\n", "it names no model"},
        {"model without a path", "zelnor-model-set\nmodel\n", "line 2 (\"model\"): model needs the path"},
        {"scale first", "zelnor-model-set\nscore-scale 2\n" + model, "score-scale comes after the model"},
        {"scale twice", "zelnor-model-set\n" + model + "score-scale 2\nscore-scale 3\n", "already has a score-scale"},
        {"scale zero", "zelnor-model-set\n" + model + "score-scale 0\n", "score-scale needs a finite number above 0"},
        {"scale negative", "zelnor-model-set\n" + model + "score-scale -1\n", "a finite number above 0"},
        {"scale not a number", "zelnor-model-set\n" + model + "score-scale nan\n", "a finite number above 0"},
        {"scale infinite", "zelnor-model-set\n" + model + "score-scale 1e999\n", "a finite number above 0"},
        {"scale with junk", "zelnor-model-set\n" + model + "score-scale 0.8x\n", "a finite number above 0"},
        {"unknown key", "zelnor-model-set\n" + model + "weight 2\n", "neither \"model PATH\" nor"},
        {"nine models", "zelnor-model-set\n" + model + model + model + model + model + model + model + model + model,
         "a set holds at most 8 models"},
        {"missing model file", "zelnor-model-set\nmodel nowhere.txt\n", "nowhere.txt"},
        {"a model that is not one", "zelnor-model-set\nmodel set.txt\n", "refused"},
    };
    for (const auto& c : cases) {
        const std::string why = refusal(c.text, folder);
        EXPECT_NE(why.find("model set \""), std::string::npos) << c.why << ": " << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.why << ": " << why;
    }
    EXPECT_THROW(ModelSet::from_members({}), Error);
    EXPECT_THROW(ModelSet::from_members({{nullptr, 1.0, ""}}), Error);
    EXPECT_THROW(ModelSet::from_members({{Model::load(kModels + "pedestrian.txt"), -0.5, ""}}), Error);
}

TEST(ModelSetFile, AModelFileIsASetOfOneThatDetectsAsTheModel) {
    const ModelSetPtr set = ModelSet::load(kModels + "pedestrian.txt");
    ASSERT_TRUE(set->single());
    const ModelPtr model = Model::load(kModels + "pedestrian.txt");
    const cv::Mat frame = sample_frame();
    for (const LevelPadding padding : {LevelPadding{}, LevelPadding{2, 2}}) {
        DetectOptions options;
        options.padding = padding;
        options.threads = 2;
        EXPECT_TRUE(same_boxes_bitwise(detect(*set, frame, options), detect(*model, frame, options)));
    }
    // The same set with a score scale of 1 given explicitly is not "single"
    // in name only: it still gives the model's boxes.
    const ModelSetPtr explicit_one = ModelSet::from_members({{model, 1.0, ""}});
    EXPECT_TRUE(same_boxes_bitwise(detect(*explicit_one, frame), detect(*model, frame)));
}

TEST(ModelSetFile, RangeIsTheScaledRangesIntersected) {
    const ModelSetPtr set = ModelSet::load(kModels + "pedestrian-set.txt");
    ASSERT_EQ(set->members().size(), 2U);
    const std::optional<ThresholdRange> range = set->threshold_range();
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->low, -18.0f);  // the tall model's -20 times 0.9 is above the other's -21
    EXPECT_EQ(range->high, 0.0f);
    DetectOptions options;
    options.padding = LevelPadding{8, 2};  // beyond the 32x64 window, within the 64x128 one
    EXPECT_NE(check_options(options, *set).find("padding 8,2 is more than the model's window takes"),
              std::string::npos);
    EXPECT_THROW(detect(*set, sample_frame(), options), Error);
}

// Every float x whose product with the scale lands above the threshold is
// above the member's threshold, so the member's cascade never drops it.
TEST(MemberThreshold, KeepsEveryScoreThatScalesAboveTheThreshold) {
    for (const double scale : {0.8, 0.5, 1.3, 1.0 / 3.0, 7.0}) {
        for (const double threshold : {0.0, -1.0, -16.0, -0.3, 2.5, -1e-30}) {
            const float own = member_threshold(threshold, scale);
            EXPECT_LE(static_cast<double>(own), threshold / scale) << scale << " " << threshold;
            // The smallest float whose scaled value is above the threshold.
            auto x = static_cast<float>(threshold / scale);
            while (static_cast<double>(x) * scale > threshold) x = std::nextafter(x, -FLT_MAX);
            x = std::nextafter(x, FLT_MAX);
            EXPECT_GT(x, own) << scale << " " << threshold;
        }
    }
    EXPECT_EQ(member_threshold(-3.25, 1.0), -3.25f);
    EXPECT_EQ(member_threshold(-1e30, 1e-20), -FLT_MAX);
}

class ShippedPair : public ::testing::Test {
protected:
    void SetUp() override {
        set_ = ModelSet::load(kModels + "pedestrian-set.txt");
        ASSERT_EQ(set_->members().size(), 2U);
        frame_ = sample_frame();
        ASSERT_FALSE(frame_.empty());
    }

    std::vector<FrameModel> frame_models(double threshold, const LevelPadding& padding) {
        compiled_.clear();
        std::vector<FrameModel> models;
        for (const ModelSet::Member& m : set_->members()) {
            compiled_.push_back(m.model->compiled(0.0f));
            models.push_back({compiled_.back().get(), m.model->pyramid_settings(padding),
                              member_threshold(threshold, m.score_scale), m.score_scale});
        }
        return models;
    }

    ModelSetPtr set_;
    cv::Mat frame_;
    std::vector<std::shared_ptr<const CompiledModel>> compiled_;
};

// The frames: the sample, a tall narrow crop (few levels hold the 64x128
// window) and one too small for it (only the 32x64 model scans).
TEST_F(ShippedPair, SharedLevelsGiveEachModelsOwnBoxes) {
    const cv::Mat frames[] = {frame_, frame_(cv::Rect(300, 20, 180, 420)).clone(),
                              frame_(cv::Rect(100, 100, 60, 110)).clone()};
    for (const cv::Mat& frame : frames) {
        for (const LevelPadding padding : {LevelPadding{}, LevelPadding{2, 2}}) {
            for (const int32_t threads : {1, 4}) {
                const std::vector<FrameModel> models = frame_models(-1.0, padding);
                FrameRun separate;
                separate.share_levels = false;
                const std::vector<DetectionBox> shared = detect_frame_models(
                    frame, set_->first().channel_tables(), models, -1.0, threads, set_->workspaces());
                const std::vector<DetectionBox> alone = detect_frame_models(
                    frame, set_->first().channel_tables(), models, -1.0, threads, set_->workspaces(), separate);
                EXPECT_TRUE(same_boxes_bitwise(shared, alone)) << frame.cols << "x" << frame.rows << " " << threads;
                EXPECT_FALSE(shared.empty() && frame.cols > 100);
                for (const DetectionBox& box : shared) EXPECT_GT(box.score, -1.0);
            }
        }
    }
}

TEST_F(ShippedPair, FindsWhatEitherModelFindsAndDetectsThroughTheSet) {
    DetectOptions options;
    options.threads = 3;
    const std::vector<DetectionBox> both = detect(*set_, frame_, options);
    const std::vector<DetectionBox> small = detect(set_->first(), frame_, options);
    ASSERT_FALSE(both.empty());
    // The sample's people all score well above the threshold with the
    // 32x64 model; the pair keeps a box on each of them.
    for (const DetectionBox& person : small) {
        if (person.score < 20.0) continue;
        bool kept = false;
        for (const DetectionBox& box : both) kept = kept || overlap_ratio(person, box) > 0.5f;
        EXPECT_TRUE(kept) << person.left << "," << person.top;
    }
    // Run to run, and on another thread count, bit for bit.
    options.threads = 1;
    EXPECT_TRUE(same_boxes_bitwise(detect(*set_, frame_, options), both));
}

// The pair's boxes are each model's own boxes (the tall one's on its own
// threshold, scores scaled), put through one more suppression.
TEST_F(ShippedPair, GivesEachModelsSuppressedBoxesSuppressedOnceMore) {
    for (const float threshold : {0.0f, -2.0f}) {
        DetectOptions options;
        options.threshold = threshold;
        options.threads = 4;
        std::vector<DetectionBox> expected = detect(set_->first(), frame_, options);
        DetectOptions tall_options = options;
        const double scale = set_->members()[1].score_scale;
        tall_options.threshold = member_threshold(threshold, scale);
        for (DetectionBox box : detect(*set_->members()[1].model, frame_, tall_options)) {
            box.score *= scale;
            if (box.score > threshold) expected.push_back(box);
        }
        EXPECT_TRUE(same_boxes_bitwise(detect(*set_, frame_, options), suppress_overlaps(expected, 0.5f)))
            << threshold;
    }
}

// A threshold within the common range keeps exactly the windows that the
// cascade at the tall model's own lowest calibrated threshold keeps above
// it once scaled.
TEST_F(ShippedPair, ScaledModelsRejectionIsExactInTheCommonRange) {
    const ModelSet::Member& tall = set_->members()[1];
    const std::shared_ptr<const CompiledModel> compiled = tall.model->compiled(0.0f);
    const PyramidSettings settings = tall.model->pyramid_settings(LevelPadding{2, 2});
    const float lowest = tall.model->run_settings().threshold_range->low;
    const double scale = tall.score_scale;
    for (const double threshold : {-16.0, -8.0, -2.0, -0.5, 0.0}) {
        const std::vector<FrameModel> fast{{compiled.get(), settings, member_threshold(threshold, scale), scale}};
        const std::vector<FrameModel> full{{compiled.get(), settings, lowest, scale}};
        const std::vector<DetectionBox> a =
            detect_frame_models(frame_, tall.model->channel_tables(), fast, threshold, 4, set_->workspaces());
        const std::vector<DetectionBox> b =
            detect_frame_models(frame_, tall.model->channel_tables(), full, threshold, 4, set_->workspaces());
        EXPECT_TRUE(same_boxes_bitwise(a, b)) << threshold;
    }
}

}  // namespace
