// A whole training run on a tiny synthetic data set on disk: frames with
// two "people" each, ground truth, a background folder. Checks that the run
// is reproducible byte for byte across thread counts, that its model loads,
// and that bad input is reported without touching an existing model.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "detector/model.h"
#include "detector/model_reader.h"
#include "detector/pedestrian_detector.h"
#include "synthetic_scenes.h"
#include "tests/eval/temp_folder.h"
#include "train/trainer.h"

using namespace zelnor;

namespace {

using zelnor_test::draw_person;
using zelnor_test::noise_frame;

// An unreadable file gives an empty string, so two absent files would compare equal. That is why
// the tests also check that a file they compare is not empty or differs from another.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one. As EXPECT carries on after a failure, the null check must return by itself,
// and the file is closed even when reading fails.
ModelData read_model_data(const std::string& path) {
    ModelData model;
    std::string error;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) return model;
    EXPECT_TRUE(read_model(file, 4, model, error)) << error;
    std::fclose(file);
    return model;
}

// Element column of row row in a model array of rows of length entries.
size_t at(int32_t row, int32_t length, int32_t column) {
    // Both factors are widened before the multiplication. Slot 3 of tree 2 with 7 slots per tree
    // is element 2 * 7 + 3 = 17.
    return static_cast<size_t>(row) * static_cast<size_t>(length) + static_cast<size_t>(column);
}

// The cells and weights node slot s of tree t tests.
std::vector<std::pair<int32_t, float>> node_terms(const ModelData& m, int32_t t, int32_t s) {
    // A node refers to a row of its model's own term table, and two models may number the same
    // feature differently. Returning cells and weights lets them be compared by content. Meant for
    // split nodes; the caller skips leaves first.
    const int32_t f = m.node_feature[at(t, m.nodes_per_tree, s)];
    std::vector<std::pair<int32_t, float>> terms;
    for (int32_t k = 0; k < m.term_count[static_cast<size_t>(f)]; ++k) {
        const size_t i = at(f, m.terms_per_feature, k);
        terms.emplace_back(m.term_cell[i], m.term_weight[i]);
    }
    return terms;
}

// Each test gets a new folder with six 160 x 128 frames, their ground truth and two person-free
// backgrounds. The tests run the trainer on these files and judge it by what it writes, logs and
// reports.
class TrainingRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string truth = "source,frame,left,top,width,height,ignore\n";
        for (int i = 0; i < 6; ++i) {
            cv::Mat frame = noise_frame(160, 128, 10 + static_cast<uint64_t>(i));
            for (int k = 0; k < 2; ++k) {
                // The two people stand 70 pixels apart and move with the frame number, so
                // positions vary. In the last frame the right one spans 105 to 129.6 across and 50
                // to 110 down, still inside the frame.
                const EvalBox box{10.0 + 70.0 * k + 5.0 * i, 20.0 + 6.0 * i, 24.6, 60.0};
                draw_person(frame, box);
                std::ostringstream line;
                // The truth line repeats the very box that was drawn. The frame column is 0
                // because a still image has no other frame.
                line << "frame" << i << ".png,0," << box.left << "," << box.top << "," << box.width << ","
                     << box.height << ",0\n";
                truth += line.str();
            }
            cv::imwrite(folder_.path() + "/frame" + std::to_string(i) + ".png", frame);
        }
        truth_path_ = folder_.write("truth.csv", truth);
        std::filesystem::create_directories(folder_.path() + "/empty");
        for (int i = 0; i < 2; ++i) {
            // Backgrounds have their own subfolder, because the folder above holds the frames with
            // people. Their seeds 50 and 51 differ from the 10 to 15 of those frames, so the noise
            // is not shared.
            cv::imwrite(folder_.path() + "/empty/noise" + std::to_string(i) + ".png",
                        noise_frame(200, 150, 50 + static_cast<uint64_t>(i)));
        }
    }

    // Settings shared by the runs; tests change single fields afterwards. The rounds {2, 6} give
    // two rounds, and the finished model has the 6 trees of the last one. The seed of 3 matters to
    // the forests test, which expects the second forest to use 4.
    TrainingOptions options(const std::string& output, int32_t threads) const {
        TrainingOptions o;
        o.sources = {TruthSource{truth_path_, "", false}};
        o.background_folders = {folder_.path() + "/empty"};
        o.output_path = folder_.path() + "/" + output;
        o.seed = 3;
        o.rounds = {2, 6};
        o.random_negatives = 300;
        o.max_negatives = 400;
        o.thread_count = threads;
        o.tuning = {TuningSet{truth_path_, ""}};
        return o;
    }

    TempFolder folder_;
    std::string truth_path_;
};

TEST_F(TrainingRunTest, SameSeedGivesTheSameFileForAnyThreadCount) {
    std::ostringstream log;
    std::string error;
    ASSERT_TRUE(train_model(options("one.txt", 1), log, error)) << error;
    ASSERT_TRUE(train_model(options("four.txt", 4), log, error)) << error;
    const std::string one = read_file(folder_.path() + "/one.txt");
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, read_file(folder_.path() + "/four.txt"));
    // The run's working file beside the output must be gone once training has succeeded.
    EXPECT_FALSE(std::filesystem::exists(folder_.path() + "/one.txt.mining"));
    EXPECT_NE(log.str().find("round 2/2"), std::string::npos);

    PedestrianDetector detector;
    ASSERT_TRUE(detector.load_model((folder_.path() + "/one.txt").c_str()));
    EXPECT_EQ(detector.tree_count, 6);
    // The starting values find the bright-headed bars of a training frame.
    detector.apply_tuning(0.0f, 0.0f);
    const std::vector<DetectionBox> found = detector.detect(cv::imread(folder_.path() + "/frame0.png"));
    EXPECT_FALSE(found.empty());
}

// A further calibration of the same trees writes the file a run with those
// settings as its own writes.
TEST_F(TrainingRunTest, ExtraCalibrationEqualsARunWithItsSettings) {
    // Three runs separate two claims: main.txt equal to plain.txt shows that the extra calibration
    // leaves the main model alone, and extra.txt equal to alone.txt shows that it matches a run
    // with those settings.
    TrainingOptions both = options("main.txt", 3);
    ScoreRange other;
    other.high = 0.5;
    other.margin = 0.25;
    other.drop = 0.05;
    both.extra_calibrations.push_back({other, folder_.path() + "/extra.txt"});
    TrainingOptions alone = options("alone.txt", 2);
    alone.score_high = other.high;
    alone.score_margin = other.margin;
    alone.score_drop = other.drop;
    std::ostringstream log;
    std::string error;
    ASSERT_TRUE(train_model(both, log, error)) << error;
    ASSERT_TRUE(train_model(options("plain.txt", 2), log, error)) << error;
    ASSERT_TRUE(train_model(alone, log, error)) << error;
    EXPECT_EQ(read_file(folder_.path() + "/main.txt"), read_file(folder_.path() + "/plain.txt"));
    const std::string extra = read_file(folder_.path() + "/extra.txt");
    EXPECT_FALSE(extra.empty());
    EXPECT_EQ(extra, read_file(folder_.path() + "/alone.txt"));
    // Guards the equalities above: if the score settings had no effect on the file, they would
    // hold without proving anything.
    EXPECT_NE(extra, read_file(folder_.path() + "/main.txt"));
}

// Two forests are the runs of their two seeds, tree by tree in turn, with
// every leaf halved (the calibration then shifts each tree's leaves by one
// amount, so leaf differences within a tree are halved); any thread count
// gives the same file.
TEST_F(TrainingRunTest, ForestsAreTheSeedsRunsInterleavedWithHalvedLeaves) {
    TrainingOptions two = options("two.txt", 1);
    two.forests = 2;
    TrainingOptions two_threads = options("two-threads.txt", 4);
    two_threads.forests = 2;
    // With forests = 2 and the seed 3, the second forest is trained with seed 4, so this single
    // run must reproduce it.
    TrainingOptions second = options("second.txt", 2);
    second.seed = 4;
    std::ostringstream log;
    std::string error;
    ASSERT_TRUE(train_model(two, log, error)) << error;
    ASSERT_TRUE(train_model(two_threads, log, error)) << error;
    ASSERT_TRUE(train_model(options("first.txt", 2), log, error)) << error;
    ASSERT_TRUE(train_model(second, log, error)) << error;
    EXPECT_EQ(read_file(folder_.path() + "/two.txt"), read_file(folder_.path() + "/two-threads.txt"));
    EXPECT_NE(log.str().find("forest 2/2 (seed 4)"), std::string::npos);

    const ModelData both = read_model_data(folder_.path() + "/two.txt");
    const ModelData members[2] = {read_model_data(folder_.path() + "/first.txt"),
                                  read_model_data(folder_.path() + "/second.txt")};
    ASSERT_EQ(both.tree_count, members[0].tree_count + members[1].tree_count);
    ASSERT_EQ(both.nodes_per_tree, members[0].nodes_per_tree);
    const int32_t n = both.nodes_per_tree;
    for (int32_t t = 0; t < both.tree_count; ++t) {
        // Even trees come from the first run and odd ones from the second: tree 5 of the combined
        // model is tree 2 of the run with seed 4.
        const ModelData& member = members[t % 2];
        const int32_t mt = t / 2;
        std::vector<int32_t> leaves;
        for (int32_t s = 0; s < n; ++s) {
            const size_t i = at(t, n, s);
            const size_t j = at(mt, n, s);
            ASSERT_EQ(both.node_child[i], member.node_child[j]) << "tree " << t << " slot " << s;
            // A child entry of 0 marks a leaf. Leaves are collected for the comparison below,
            // while splits must match exactly in threshold and terms, since halving touches leaf
            // values alone.
            if (both.node_child[i] == 0) {
                leaves.push_back(s);
                continue;
            }
            EXPECT_EQ(both.node_threshold[i], member.node_threshold[j]) << "tree " << t << " slot " << s;
            EXPECT_EQ(node_terms(both, t, s), node_terms(member, mt, s)) << "tree " << t << " slot " << s;
        }
        for (size_t a = 1; a < leaves.size(); ++a) {
            const auto value = [&](const ModelData& m, int32_t tree, int32_t s) {
                return static_cast<double>(m.node_value[at(tree, n, s)]);
            };
            // Measuring against the tree's first leaf cancels the shift that calibration adds to
            // all its leaves. If a member's leaves are 1.2 apart, the combined model's must be 0.6
            // apart, whatever the two shifts are.
            EXPECT_NEAR(value(both, t, leaves[a]) - value(both, t, leaves[0]),
                        0.5 * (value(member, mt, leaves[a]) - value(member, mt, leaves[0])), 1e-4)
                << "tree " << t;
        }
    }
}

// Each case spoils one setting of an otherwise working run, so the error can come from nothing
// else. The limit of 1000 pixels excludes every person, as they are 60 tall.
TEST_F(TrainingRunTest, FailedRunKeepsTheExistingModel) {
    struct Case {
        const char* why;
        void (*spoil)(TrainingOptions&);
        const char* message;
    };
    const Case cases[] = {
        {"missing ground truth", [](TrainingOptions& o) { o.sources[0].truth_path += ".missing"; }, "truth.csv.missing"},
        {"no person tall enough", [](TrainingOptions& o) { o.min_height = 1000.0; }, "no person"},
        {"background folder missing", [](TrainingOptions& o) { o.background_folders.push_back("/no/such/folder"); },
         "/no/such/folder"},
    };
    // The output path already holds a file, whose text must survive each failed run unchanged.
    // Text that is no valid model will do, as it is compared as plain bytes.
    const std::string existing = folder_.write("kept.txt", "an older model\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TrainingOptions o = options("kept.txt", 2);
        c.spoil(o);
        std::ostringstream log;
        std::string error;
        EXPECT_FALSE(train_model(o, log, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(read_file(existing), "an older model\n");
    }
}

TEST_F(TrainingRunTest, UnwritableOutputIsReported) {
    TrainingOptions o = options("x.txt", 2);
    // The inputs are in order here, so the output location is the one reason to fail, and the
    // message must name it.
    o.output_path = folder_.path() + "/no-such-folder/model.txt";
    std::ostringstream log;
    std::string error;
    EXPECT_FALSE(train_model(o, log, error));
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
}

// The same scenes at twice the size, trained for a 64 x 128 window: the
// model declares box scale 2, its terms address the 16 x 32 cells, and its
// boxes around a training person are about the person's height (100 px
// boxes or more, where a box scale of 1 would report them half as tall).
TEST_F(TrainingRunTest, LargerWindowTrainsAModelThatReportsItsOwnBoxes) {
    std::string truth = "source,frame,left,top,width,height,ignore\n";
    for (int i = 0; i < 6; ++i) {
        const std::string name = "frame" + std::to_string(i) + ".png";
        cv::Mat large;
        // The empty size makes OpenCV derive it from the two factors, which turns 160 x 128 into
        // 320 x 256. The truth lines below double the boxes to match: 24.6 x 60 becomes 49.2 x
        // 120.
        cv::resize(cv::imread(folder_.path() + "/" + name), large, cv::Size(), 2.0, 2.0, cv::INTER_LINEAR);
        cv::imwrite(folder_.path() + "/large-" + name, large);
        for (int k = 0; k < 2; ++k) {
            std::ostringstream line;
            line << "large-" << name << ",0," << 2.0 * (10.0 + 70.0 * k + 5.0 * i) << "," << 2.0 * (20.0 + 6.0 * i)
                 << ",49.2,120,0\n";
            truth += line.str();
        }
    }
    TrainingOptions o = options("large.txt", 2);
    // This call also creates large.csv, which the tuning set on the next line refers to by path.
    o.sources = {TruthSource{folder_.write("large.csv", truth), "", false}};
    o.tuning = {TuningSet{folder_.path() + "/large.csv", ""}};
    o.window_width = 64;
    o.window_height = 128;
    std::ostringstream log;
    std::string error;
    ASSERT_TRUE(train_model(o, log, error)) << error;

    const ModelData model = read_model_data(o.output_path);
    EXPECT_EQ(model.window_width, 64);
    EXPECT_EQ(model.window_height, 128);
    EXPECT_EQ(Model::declared_run_settings(o.output_path).box_scale, 2);
    // With cells of 4 pixels the window has 16 x 32 of them in 10 channels, so cell numbers end
    // below 5120. The default 32 x 64 window would end at 1280.
    for (const int32_t cell : model.term_cell) EXPECT_LT(cell, 10 * 16 * 32);
    PedestrianDetector detector;
    ASSERT_TRUE(detector.load_model(o.output_path.c_str()));
    EXPECT_EQ(detector.box_scale, 2);
    detector.apply_tuning(0.0f, 0.0f);
    const std::vector<DetectionBox> found = detector.detect(cv::imread(folder_.path() + "/large-frame0.png"));
    ASSERT_FALSE(found.empty());
    for (const DetectionBox& box : found) EXPECT_GE(box.height, 100);
}

}  // namespace
