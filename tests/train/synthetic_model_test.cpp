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
#include "train/feature_family.h"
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

// The same seed gives the same noise with or without the person, so scene(true, s) is scene(false,
// s) with the pattern painted over it. The box comes from kWindow itself, so the pattern sits
// exactly in the window that samples() cuts out.
cv::Mat scene(bool person, uint64_t seed) {
    cv::Mat frame = noise_frame(64, 96, seed);
    if (person) draw_person(frame, frame_box_of_window(kWindow, WindowShape{}));
    return frame;
}

// Sample i is cut at kWindow from the frame of seed first_seed + i, so callers keep training and
// test data apart by their seed ranges. A sample holds 10 channels of 8 x 16 cells, which makes
// feature_count 1280.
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

// Built on the first call and shared by reference afterwards. Trees store feature numbers that
// mean something only within their own family, so the family used in training must also be handed
// to forest_score, tree_output and model_from_trees.
const FeatureFamily& cells() {
    static const FeatureFamily family = make_feature_family(FeatureKind::cells, 1, 10, 8, 16);
    return family;
}

// Features here combine up to four cells, so a model made from them needs a term table with
// several cells and weights per feature, which the single-cell family does not exercise.
const FeatureFamily& filtered() {
    static const FeatureFamily family = make_feature_family(FeatureKind::filtered, 4, 10, 8, 16);
    return family;
}

// Trains on 30 people (seeds 1 to 30) against 30 noise windows (seeds 101 to 130). Tests that need
// the training positives again rebuild them with samples(true, 1, 30). Scoring the returned trees
// needs the same family as was passed here.
std::vector<DecisionTree> train(int32_t trees, int32_t threads, const FeatureFamily& family = cells(),
                                int32_t depth = 2, double fraction = 1.0) {
    BoostingOptions options;
    options.tree_count = trees;
    options.thread_count = threads;
    options.depth = depth;
    options.feature_fraction = fraction;
    return train_boosted_trees(samples(true, 1, 30), samples(false, 101, 30), family, options);
}

// Binary mode keeps line ends untouched, so comparisons are byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The scores classify_windows gives the window kWindow of frame.
std::vector<DetectionBox> classify_frame(PedestrianDetector& detector, const cv::Mat& frame) {
    // The channels are computed over the whole frame and then shrunk to cells, as opposed to the
    // window cut-out that compute_window_features makes. That the two agree inside kWindow is what
    // lets the tests compare scores. Inside this function the name cells means these matrices and
    // hides the family function.
    const MatrixStackPtr cells = aggregate_channels(*compute_channels(detector, frame), detector.shrink);
    const int32_t rows = cells->matrices[0]->rows;
    const int32_t cols = cells->matrices[0]->cols;
    std::vector<double> level(static_cast<size_t>(detector.channel_count * rows * cols));
    // The level is laid out channel by channel, then column by column, with rows running fastest,
    // while the matrices are indexed row first. With 16 columns and 24 rows, channel 1, column 4,
    // row 4 lands at (16 + 4) * 24 + 4 = 484. Swapping x and y here would hand the classifier
    // transposed windows.
    for (int32_t c = 0; c < detector.channel_count; ++c)
        for (int32_t x = 0; x < cols; ++x)
            for (int32_t y = 0; y < rows; ++y)
                level[static_cast<size_t>((c * cols + x) * rows + y)] = cells->matrices[c]->data[y][x];
    std::vector<DetectionBox> found;
    // The classifier reports windows from the whole level, so the others are filtered out by
    // position. The result holds one box if the window at 16, 16 passed the detector's thresholds
    // and is empty if it was rejected.
    for (const DetectionBox& box : classify_windows(detector, level.data(), cols, rows)) {
        if (box.left == 16 && box.top == 16) found.push_back(box);
    }
    return found;
}

// Each test gets its own freshly trained 12-tree model, in memory as trees_ and model_ and on disk
// at path_. A test may therefore overwrite path_ without disturbing the others.
class SyntheticModelTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on 12 trees
    // and a written file.
    void SetUp() override {
        trees_ = train(12, 2);
        ASSERT_EQ(trees_.size(), 12u);
        // The three exponents differ from each other, so a value lost or swapped on the way
        // through the file shows up in the round trip comparison.
        model_ = model_from_trees(trees_, cells(), ChannelExponents{0.01f, 0.1f, 0.2f}, PedestrianDetector());
        path_ = folder_.path() + "/model.txt";
        std::string error;
        ASSERT_TRUE(write_model_file(path_, model_, error)) << error;
    }

    TempFolder folder_;
    std::vector<DecisionTree> trees_;
    ModelData model_;
    std::string path_;
};

// The seeds 1000 to 1019 and 2000 to 2019 do not occur in training. Comparing the worst person and
// the worst noise window with zero demands that every single one falls on its own side.
TEST_F(SyntheticModelTest, SeparatesUnseenPatternsFromNoise) {
    const SampleSet people = samples(true, 1000, 20);
    const SampleSet noise = samples(false, 2000, 20);
    double lowest_person = DBL_MAX;
    double highest_noise = -DBL_MAX;
    for (size_t i = 0; i < people.size(); ++i) lowest_person = std::min(lowest_person, forest_score(trees_, cells(), people.sample(i)));
    for (size_t i = 0; i < noise.size(); ++i) highest_noise = std::max(highest_noise, forest_score(trees_, cells(), noise.sample(i)));
    EXPECT_GT(lowest_person, 0.0);
    EXPECT_LT(highest_noise, 0.0);
}

// Checks both directions: the file on disk is exactly model_text, and a detector that loaded it
// converts back to the same text. The 7 node slots are those of a full tree of depth 2, 3 splits
// and 4 leaves.
TEST_F(SyntheticModelTest, FileReloadsAndWritesBackTheSameBytes) {
    EXPECT_EQ(read_file(path_), model_text(model_));
    PedestrianDetector detector;
    ASSERT_TRUE(detector.load_model(path_.c_str()));
    EXPECT_EQ(detector.tree_count, 12);
    EXPECT_EQ(detector.nodes_per_tree, 7);
    EXPECT_EQ(model_text(model_from_detector(detector)), model_text(model_));
}

// A model of a larger window keeps its box scale through the file: the
// trailing section after the numbers, read back into the detector.
TEST_F(SyntheticModelTest, BoxScaleTravelsThroughTheFile) {
    ModelData scaled = model_;
    scaled.box_scale = 2;
    const std::string text = model_text(scaled);
    // The appended section must be the whole difference between the two texts. The padding line is
    // written along with the box scale even though the padding is zero.
    EXPECT_EQ(text, model_text(model_) + "zelnor-run-settings\npadding 0 0\nbox-scale 2\n");
    const std::string path = folder_.path() + "/scaled.txt";
    std::string error;
    ASSERT_TRUE(write_model_file(path, scaled, error)) << error;
    PedestrianDetector detector;
    ASSERT_TRUE(detector.load_model(path.c_str()));
    EXPECT_EQ(detector.box_scale, 2);
    EXPECT_EQ(model_text(model_from_detector(detector)), text);
}

TEST_F(SyntheticModelTest, DetectorScoresTheWindowAsTrainingDid) {
    PedestrianDetector detector;
    ASSERT_TRUE(detector.load_model(path_.c_str()));
    // The lowest float as threshold is needed for the noise scene, whose window scores below zero.
    // With the threshold at zero it would yield no box and there would be no score to compare.
    detector.apply_tuning(-FLT_MAX, 0.0f);
    // A second detector without a loaded model cuts the training features, so neither the model
    // file nor the tuning above can influence the reference score.
    PedestrianDetector features_detector;
    std::vector<float> features(static_cast<size_t>(window_feature_count(features_detector)));
    for (bool person : {true, false}) {
        SCOPED_TRACE(person ? "person" : "noise");
        const cv::Mat frame = scene(person, 77);
        compute_window_features(features_detector, frame, kWindow, features.data());
        const std::vector<DetectionBox> found = classify_frame(detector, frame);
        ASSERT_EQ(found.size(), 1u);
        // Exact equality is demanded here because each split looks at a single cell. The filtered
        // features further down sum several cells and are given a tolerance.
        EXPECT_EQ(found[0].score, forest_score(trees_, cells(), features.data()));
    }
}

// Folding moves the threshold into the model, so the detector's score becomes raw minus threshold
// and its own threshold can stay at zero. The test writes, reloads and classifies the folded model
// to see this from the outside.
TEST_F(SyntheticModelTest, FoldedOperatingPointMakesZeroTheThreshold) {
    PedestrianDetector features_detector;
    std::vector<float> features(static_cast<size_t>(window_feature_count(features_detector)));
    const cv::Mat person = scene(true, 78);
    compute_window_features(features_detector, person, kWindow, features.data());
    const double raw = forest_score(trees_, cells(), features.data());

    struct Case {
        const char* why;
        double threshold;
        bool accepted;
    };
    // The thresholds are set relative to the measured score, so the cases hold whatever the trees
    // learned. The folded scores are raw - (raw - 1) = 1, accepted at zero, and raw - (raw + 1) =
    // -1, rejected.
    const Case cases[] = {{"threshold below the window's score", raw - 1.0, true},
                          {"threshold above the window's score", raw + 1.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Folding changes the model in place, so every case starts from a fresh copy. Otherwise
        // the second threshold would be applied on top of the first.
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
            // The tolerance covers the rounding of the threshold and of the folded model values to
            // single precision.
            EXPECT_NEAR(found[0].score, raw - c.threshold, 1e-4);
        }
    }
}

TEST_F(SyntheticModelTest, RejectionTraceStaysBelowEveryPositive) {
    const SampleSet people = samples(true, 1, 30);
    const double margin = 0.5;
    for (double cap : {-1.0, 1e6}) {
        SCOPED_TRACE(cap);
        const std::vector<float> trace = rejection_trace(trees_, cells(), people, margin, cap, 3);
        ASSERT_EQ(trace.size(), trees_.size());
        for (size_t t = 0; t < trees_.size(); ++t) {
            double lowest = DBL_MAX;
            for (size_t i = 0; i < people.size(); ++i) {
                double running = 0.0;
                for (size_t k = 0; k <= t; ++k) running += tree_output(trees_[k], cells(), people.sample(i));
                lowest = std::min(lowest, running);
            }
            EXPECT_FLOAT_EQ(trace[t], static_cast<float>(std::min(cap, lowest - margin)));
        }
    }
}

TEST_F(SyntheticModelTest, ScoreTraceKeepsRunningScoresAboveTheFinalOne) {
    const SampleSet people = samples(true, 1, 30);
    const SampleSet noise = samples(false, 101, 30);
    const float threshold = 2.0f;
    ScoreRange range;
    range.low = -6.0;
    range.high = 5.0;
    range.margin = 0.25;
    // Scores in the range are relative to the threshold, so low = -6 takes in windows whose forest
    // score is above -4. Both sets are passed together and share one trace.
    const std::vector<float> trace = score_trace(trees_, cells(), {&people, &noise}, threshold, range, 3);
    ASSERT_EQ(trace.size(), trees_.size());
    EXPECT_EQ(trace.back(), threshold);
    size_t in_range = 0;
    for (const SampleSet* set : {&people, &noise}) {
        for (size_t i = 0; i < set->size(); ++i) {
            const double final_score = forest_score(trees_, cells(), set->sample(i)) - threshold;
            // A window at or below the low end is not bound by the trace and may fall under the
            // line at an early tree.
            if (final_score <= range.low) continue;
            ++in_range;
            double running = 0.0;
            // The last tree is left out because trace.back() is the threshold itself, where the
            // difference equals the final score without a margin. Before that, a final score of 4
            // requires a difference of at least 4.25, and a final score of 9 is limited to 5 and
            // requires 5.25.
            for (size_t t = 0; t + 1 < trees_.size(); ++t) {
                running += tree_output(trees_[t], cells(), set->sample(i));
                EXPECT_GE(running - trace[t], std::min(final_score, range.high) + range.margin - 1e-4);
            }
        }
    }
    EXPECT_GE(in_range, people.size());  // every person, and the noise that scores near them
}

// With a drop share, at most that share of the windows in the range falls
// below the line at some tree, every other window keeps it, the trace never
// lies below the exact one, and it is the same for every thread count.
// Stumps over random cells give windows whose running scores take many
// different paths.
TEST(ScoreTraceTest, DroppingTraceLetsAtMostItsShareFallEarly) {
    const FeatureFamily& family = cells();
    std::vector<DecisionTree> trees;
    for (int32_t t = 0; t < 40; ++t) {
        DecisionTree stump;
        stump.depth = 1;
        // The step of 37 shares no factor with the 1280 features, so the 40 stumps read 40
        // different cells. With cell values spread evenly over 0 to 1, the threshold of 0.5 sends
        // about half of the windows each way at every stump.
        stump.feature = {(t * 37) % static_cast<int32_t>(family.size())};
        stump.threshold = {0.5f};
        stump.leaf = {-1.0f - 0.05f * static_cast<float>(t % 7), 1.0f + 0.1f * static_cast<float>(t % 3)};
        trees.push_back(stump);
    }
    SampleSet windows{1280, {}};
    uint64_t state = 12345;
    // Fills 400 windows of 1280 values straight into the sample storage. The shift leaves 24 bits,
    // which a float holds exactly, so each value lies in [0, 1) and is the same on every run.
    while (windows.values.size() < 400u * 1280u) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        windows.values.push_back(static_cast<float>(state >> 40) / static_cast<float>(1 << 24));
    }
    const float threshold = 2.0f;
    ScoreRange range;
    range.low = -10.0;
    range.high = 3.0;
    range.margin = 0.5;
    ScoreTraceStats exact_stats;
    // The reference trace is made with the drop share still at its default. The bounds on in_range
    // make sure that the range holds a fair number of windows but not all 400, so both kinds are
    // tested.
    const std::vector<float> exact = score_trace(trees, family, {&windows}, threshold, range, 3, &exact_stats);
    EXPECT_EQ(exact_stats.dropped, 0u);
    EXPECT_GT(exact_stats.in_range, 100u);
    EXPECT_LT(exact_stats.in_range, windows.size());
    for (double drop : {0.05, 0.1, 0.3}) {
        SCOPED_TRACE(drop);
        range.drop = drop;
        ScoreTraceStats stats;
        const std::vector<float> trace = score_trace(trees, family, {&windows}, threshold, range, 3, &stats);
        EXPECT_EQ(trace, score_trace(trees, family, {&windows}, threshold, range, 1));
        ASSERT_EQ(trace.size(), trees.size());
        EXPECT_EQ(trace.back(), threshold);
        EXPECT_EQ(stats.in_range, exact_stats.in_range);
        EXPECT_GT(stats.dropped, 0u);  // the share is used
        // The allowance is rounded down: with 250 windows in the range, a share of 0.05 gives 12.5
        // and permits 12 drops.
        EXPECT_LE(stats.dropped, static_cast<size_t>(drop * static_cast<double>(stats.in_range)));
        size_t fell = 0;
        for (size_t i = 0; i < windows.size(); ++i) {
            const double final_score = forest_score(trees, family, windows.sample(i)) - threshold;
            if (final_score <= range.low) continue;
            double running = 0.0;
            bool kept = true;
            for (size_t t = 0; t + 1 < trees.size(); ++t) {
                running += tree_output(trees[t], family, windows.sample(i));
                // One tree below the line is enough to count the window as fallen, even if its
                // running score recovers later.
                kept = kept && running - trace[t] >= std::min(final_score, range.high) + range.margin - 1e-4;
            }
            fell += kept ? 0 : 1;
        }
        // Not an equality, since a window the trace gave up may still stay above the line, or miss
        // it by less than the 1e-4 allowed above.
        EXPECT_LE(fell, stats.dropped);
        EXPECT_GT(fell, 0u);
        bool higher = false;
        // Giving up windows removes limits on the line, so an entry can rise but not sink against
        // the exact trace. At least one must really rise, or the drop share would have had no
        // effect.
        for (size_t t = 0; t < trace.size(); ++t) {
            EXPECT_GE(trace[t], exact[t]) << t;
            higher = higher || trace[t] > exact[t];
        }
        EXPECT_TRUE(higher);
    }
}

// The second case matters most: with a quarter of the features drawn per tree, the draw must not
// depend on how work is split among threads. Comparing model texts covers features, thresholds and
// leaves at once.
TEST(BoostingTest, SameTreesForEveryThreadCount) {
    struct Case {
        const char* why;
        const FeatureFamily& family;
        int32_t depth;
        double fraction;
    };
    const Case cases[] = {{"single cells, depth 2", cells(), 2, 1.0},
                          {"filtered features, depth 3, a quarter drawn per tree", filtered(), 3, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ModelData one = model_from_trees(train(6, 1, c.family, c.depth, c.fraction), c.family,
                                               ChannelExponents{}, PedestrianDetector());
        const ModelData five = model_from_trees(train(6, 5, c.family, c.depth, c.fraction), c.family,
                                                ChannelExponents{}, PedestrianDetector());
        EXPECT_EQ(model_text(one), model_text(five));
        // The slots of a full tree: (2 << 2) - 1 = 7 for depth 2 and (2 << 3) - 1 = 15 for depth
        // 3.
        EXPECT_EQ(one.nodes_per_tree, (2 << c.depth) - 1);
    }
}

// Deeper trees over multi-cell features: the detector, reading the written
// term table, gives the window the score training computed (up to the
// rounding of cells to single precision in the training samples).
TEST(BoostingTest, DetectorScoresFilteredFeaturesAsTrainingDid) {
    const std::vector<DecisionTree> trees = train(8, 2, filtered(), 3, 0.5);
    const ModelData model = model_from_trees(trees, filtered(), ChannelExponents{}, PedestrianDetector());
    // A tree of depth 3 has at most 7 splits, so 8 trees use at most 56 features. The bound shows
    // that the model carries the features its trees test and not the whole family.
    EXPECT_LE(model.feature_count, 8 * 7);
    EXPECT_EQ(model.terms_per_feature, 4);
    TempFolder folder;
    const std::string path = folder.path() + "/deep.txt";
    std::string error;
    ASSERT_TRUE(write_model_file(path, model, error)) << error;
    PedestrianDetector detector;
    ASSERT_TRUE(detector.load_model(path.c_str()));
    detector.apply_tuning(-FLT_MAX, 0.0f);
    PedestrianDetector features_detector;
    std::vector<float> features(static_cast<size_t>(window_feature_count(features_detector)));
    for (bool person : {true, false}) {
        SCOPED_TRACE(person ? "person" : "noise");
        const cv::Mat frame = scene(person, 79);
        compute_window_features(features_detector, frame, kWindow, features.data());
        const std::vector<DetectionBox> found = classify_frame(detector, frame);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_NEAR(found[0].score, forest_score(trees, filtered(), features.data()), 1e-4);
        // Besides agreeing with training, the score must have the right sign, so two equally wrong
        // scores would not pass.
        EXPECT_EQ(found[0].score > 0.0, person);
    }
}

// Without negatives there is nothing to separate, and training answers with an empty forest. The
// empty set still declares 1280 features to match the family.
TEST(BoostingTest, NoTreesWithoutBothClasses) {
    BoostingOptions options;
    options.tree_count = 4;
    EXPECT_TRUE(train_boosted_trees(samples(true, 1, 5), SampleSet{1280, {}}, cells(), options).empty());
}

TEST(FeatureFamilyTest, SumsAndDifferencesOfCellRectangles) {
    // One channel of 3 x 4 cells, cell (column x, row y) = 10 * x + y + 1.
    std::vector<float> window(12);
    // Uses the column-by-column layout of the real window features: cell (1, 0) has the value 11
    // and sits at index 1 * 4 + 0 = 4.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 4; ++y) window[static_cast<size_t>(x * 4 + y)] = static_cast<float>(10 * x + y + 1);
    const FeatureFamily single = make_feature_family(FeatureKind::cells, 4, 1, 3, 4);
    const FeatureFamily boxes = make_feature_family(FeatureKind::rectangles, 4, 1, 3, 4);
    const FeatureFamily filters = make_feature_family(FeatureKind::filtered, 4, 1, 3, 4);
    EXPECT_EQ(single.size(), 12);
    EXPECT_EQ(single.terms_per_feature, 1);
    // Rectangles of 1 to 4 cells: 1x1 12, 1x2 9, 1x3 6, 1x4 3, 2x1 8, 2x2 6, 3x1 4.
    EXPECT_EQ(boxes.size(), 12 + 9 + 6 + 3 + 8 + 6 + 4);
    // Plus differences of halves 1x1 (8 side by side, 9 stacked), 1x2 (6, 3), 2x1 (0, 6).
    EXPECT_EQ(filters.size(), boxes.size() + 8 + 9 + 6 + 3 + 0 + 6);
    // The limit of 4 cells applies to a difference as a whole, so each of its halves has at most 2
    // cells.
    EXPECT_EQ(*std::max_element(filters.term_count.begin(), filters.term_count.end()), 4);
    std::vector<float> values;
    for (int32_t f = 0; f < filters.size(); ++f) values.push_back(feature_value(filters, f, window.data()));
    // Searches by value, so the test does not depend on the order of the features in the family.
    // Exact comparison works because sums of such small integers have no rounding in a float.
    const auto has = [&](float v) { return std::find(values.begin(), values.end(), v) != values.end(); };
    EXPECT_TRUE(has(1.0f + 2.0f + 11.0f + 12.0f));  // the 2x2 square at the corner
    EXPECT_TRUE(has(-10.0f));                       // left cell minus right cell
    EXPECT_TRUE(has(1.0f + 2.0f - 3.0f - 4.0f));    // two cells above minus the two below
}

// The error must name the path, so a user can tell which file could not be written.
TEST(ModelFileTest, UnwritableFolderIsReported) {
    std::string error;
    EXPECT_FALSE(write_model_file("/nonexistent-folder/model.txt", ModelData{}, error));
    EXPECT_NE(error.find("/nonexistent-folder/model.txt"), std::string::npos);
}

}  // namespace
