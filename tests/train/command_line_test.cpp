// The command line of zelnor-train: accepted forms and clear refusals.
#include <gtest/gtest.h>

#include "train/train_command_line.h"

using namespace zelnor;

namespace {

// Argument lists go straight to the parser inside the test process, and the checks read the
// options it filled in or the error it returned. The request field separates the outcomes: run
// means the options can be used, error means the error text explains the refusal. Accepted lines
// come first, with one long line mixing many options, then padding and window sizes with their
// defaults, and last a table of refusals. No file named in the arguments is needed, since only the
// parsing is tested.
TEST(TrainCommandLineTest, ReadsEveryOption) {
    const TrainCommandLine c = parse_train_command_line(
        {"--frames=f.csv", "gt.csv", "--output", "m.txt", "--negatives", "a", "--negatives", "b", "--seed", "9",
         "--forests", "3", "--rounds", "4,16", "--max-negatives", "100", "--threads", "3", "--tune-truth", "h.csv",
         "--tune-fppi", "0.5", "--score-high", "30", "--truth", "t2.csv", "--frames", "f2.csv",
         "--crops", "c.csv", "--tune-truth", "h2.csv", "--tune-frames", "hf2.csv", "--features", "filtered",
         "--max-terms", "8", "--depth", "4", "--feature-fraction", "0.5", "--jitter", "2",
         "--brightness", "0.4", "--shifted-least-scale", "0.4", "--score-drop", "0.01",
         "--also-calibrate", "0,0.5,0.02,out/a,b.txt", "--also-calibrate", "2,1,0,c.txt"});
    // Stops here on a refusal, because the indexed checks below need the sources to be there; the
    // parser's error is shown as the reason.
    ASSERT_EQ(c.request, TrainRequest::run) << c.error;
    ASSERT_EQ(c.options.sources.size(), 3u);
    // The first source joins the bare gt.csv with --frames=f.csv although the frames were given
    // before it.
    EXPECT_EQ(c.options.sources[0].truth_path, "gt.csv");
    EXPECT_EQ(c.options.sources[0].frames_path, "f.csv");
    EXPECT_FALSE(c.options.sources[0].crops);
    EXPECT_EQ(c.options.sources[1].truth_path, "t2.csv");
    // A later --frames belongs to the --truth given before it, so f2.csv goes with t2.csv and
    // leaves the first source alone.
    EXPECT_EQ(c.options.sources[1].frames_path, "f2.csv");
    EXPECT_EQ(c.options.sources[2].truth_path, "c.csv");
    // --crops adds a source of its own, marked by this flag, in the same list as the ground
    // truths.
    EXPECT_TRUE(c.options.sources[2].crops);
    EXPECT_EQ(c.options.output_path, "m.txt");
    // Repeating --negatives adds folders in the order given; a second one does not replace the
    // first.
    EXPECT_EQ(c.options.background_folders, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c.options.seed, 9u);
    EXPECT_EQ(c.options.forests, 3);
    EXPECT_EQ(c.options.rounds, (std::vector<int32_t>{4, 16}));
    EXPECT_EQ(c.options.max_negatives, 100u);
    EXPECT_EQ(c.options.thread_count, 3);
    ASSERT_EQ(c.options.tuning.size(), 2u);
    EXPECT_EQ(c.options.tuning[0].truth_path, "h.csv");
    // No --tune-frames followed h.csv, so its path stays empty; hf2.csv came after h2.csv and
    // belongs to that entry alone.
    EXPECT_EQ(c.options.tuning[0].frames_path, "");
    EXPECT_EQ(c.options.tuning[1].frames_path, "hf2.csv");
    EXPECT_DOUBLE_EQ(c.options.tuning_fppi, 0.5);
    EXPECT_DOUBLE_EQ(c.options.score_high, 30.0);
    EXPECT_EQ(c.options.features, FeatureKind::filtered);
    EXPECT_EQ(c.options.max_terms, 8);
    EXPECT_EQ(c.options.depth, 4);
    EXPECT_DOUBLE_EQ(c.options.feature_fraction, 0.5);
    EXPECT_EQ(c.options.jitter.per_person, 2u);
    EXPECT_DOUBLE_EQ(c.options.jitter.brightness_octaves, 0.4);
    EXPECT_DOUBLE_EQ(c.options.shifted_least_scale, 0.4);
    EXPECT_DOUBLE_EQ(c.options.score_drop, 0.01);
    ASSERT_EQ(c.options.extra_calibrations.size(), 2u);
    // The value is split as HIGH,MARGIN,DROP,FILE, so "0,0.5,0.02,out/a,b.txt" gives 0, 0.5 and
    // 0.02. Only the first three commas separate, and the file name keeps its own comma.
    EXPECT_DOUBLE_EQ(c.options.extra_calibrations[0].range.high, 0.0);
    EXPECT_DOUBLE_EQ(c.options.extra_calibrations[0].range.margin, 0.5);
    EXPECT_DOUBLE_EQ(c.options.extra_calibrations[0].range.drop, 0.02);
    EXPECT_EQ(c.options.extra_calibrations[0].output_path, "out/a,b.txt");
    EXPECT_DOUBLE_EQ(c.options.extra_calibrations[1].range.high, 2.0);
    EXPECT_EQ(c.options.extra_calibrations[1].output_path, "c.txt");
}

TEST(TrainCommandLineTest, PaddingUpToTheWindowLessOneCell) {
    const TrainCommandLine plain = parse_train_command_line({"gt.csv", "--output", "m"});
    // Without the option there is no padding in either direction.
    EXPECT_FALSE(plain.options.padding.any());
    const TrainCommandLine padded = parse_train_command_line({"gt.csv", "--output", "m", "--padding", "2,4"});
    ASSERT_EQ(padded.request, TrainRequest::run) << padded.error;
    EXPECT_EQ(padded.options.padding.cells_x, 2);
    EXPECT_EQ(padded.options.padding.cells_y, 4);
    // The largest padding accepted for the default window. One cell more in either direction is
    // refused below: "8,4" goes too far across and "2,16" too far down.
    const TrainCommandLine most = parse_train_command_line({"gt.csv", "--output", "m", "--padding=7,15"});
    EXPECT_EQ(most.request, TrainRequest::run) << most.error;
    for (const char* bad : {"8,4", "2,16", "a", "2,-1"}) {
        SCOPED_TRACE(bad);
        const TrainCommandLine parsed = parse_train_command_line({"gt.csv", "--output", "m", "--padding", bad});
        EXPECT_EQ(parsed.request, TrainRequest::error);
        // The error must begin with the option's name, so the user sees at once which argument to
        // correct.
        EXPECT_EQ(parsed.error.rfind("--padding ", 0), 0u) << parsed.error;
    }
}

TEST(TrainCommandLineTest, LargerWindowAndLeastPersonHeight) {
    const TrainCommandLine plain = parse_train_command_line({"gt.csv", "--output", "m"});
    // These defaults hold when neither option is given; 32x64 is also the unit that larger windows
    // must be multiples of.
    EXPECT_EQ(plain.options.window_width, 32);
    EXPECT_EQ(plain.options.window_height, 64);
    EXPECT_EQ(plain.options.min_height, 50.0);
    // 64x128 is two times 32x64. The least height is set separately and does not follow from the
    // window.
    const TrainCommandLine tall =
        parse_train_command_line({"gt.csv", "--output", "m", "--window", "64x128", "--min-height", "80"});
    ASSERT_EQ(tall.request, TrainRequest::run) << tall.error;
    EXPECT_EQ(tall.options.window_width, 64);
    EXPECT_EQ(tall.options.window_height, 128);
    EXPECT_EQ(tall.options.min_height, 80.0);
}

TEST(TrainCommandLineTest, RefusesBadCommandLines) {
    // The message is only a fragment that must occur in the error, so the wording around it can
    // change without breaking the test.
    struct Case {
        const char* why;
        std::vector<std::string> args;
        const char* message;
    };
    // Rows that add an option start from a complete "gt.csv --output m", so the added option is
    // the only reason to refuse. The window rows each break a different part of the rule: 64x64
    // has the wrong shape, 48x96 has the right shape but is 1.5 times the unit, 160x320 is five
    // times, and 64 lacks a height.
    const Case cases[] = {
        {"no ground truth", {"--output", "m.txt"}, "ground-truth"},
        {"no output", {"gt.csv"}, "--output"},
        {"empty round in the list", {"gt.csv", "--output", "m", "--rounds", "4,,8"}, "--rounds"},
        {"zero threads", {"gt.csv", "--output", "m", "--threads", "0"}, "--threads"},
        {"value missing at the end", {"gt.csv", "--output"}, "needs a value"},
        {"unknown option", {"gt.csv", "--output", "m", "--fast", "1"}, "unknown option --fast"},
        {"tuning frames without tuning truth", {"gt.csv", "--output", "m", "--tune-frames", "f"}, "--tune-truth"},
        {"two ground truths before the options", {"a.csv", "b.csv", "--output", "m"}, "at most one"},
        {"unknown feature family", {"gt.csv", "--output", "m", "--features", "haar"}, "--features"},
        {"no forest", {"gt.csv", "--output", "m", "--forests", "0"}, "--forests"},
        {"depth beyond the slots", {"gt.csv", "--output", "m", "--depth", "9"}, "--depth"},
        {"feature share above 1", {"gt.csv", "--output", "m", "--feature-fraction", "1.5"}, "at most 1"},
        {"score range low end not below 0", {"gt.csv", "--output", "m", "--score-low", "3"}, "below 0"},
        {"negative brightness range", {"gt.csv", "--output", "m", "--brightness", "-0.1"}, "at least 0"},
        {"shifted boxes larger than the person at least", {"gt.csv", "--output", "m", "--shifted-least-scale", "1.2"},
         "0.2 to 1"},
        {"drop share above a half", {"gt.csv", "--output", "m", "--score-drop", "0.6"}, "0 to 0.5"},
        {"negative score top", {"gt.csv", "--output", "m", "--score-high", "-1"}, "at least 0"},
        {"extra calibration without a file", {"gt.csv", "--output", "m", "--also-calibrate", "1,1,0"},
         "HIGH,MARGIN,DROP,FILE"},
        {"extra calibration with a negative margin", {"gt.csv", "--output", "m", "--also-calibrate", "1,-1,0,x"},
         "HIGH,MARGIN,DROP,FILE"},
        {"window not twice as high as wide", {"gt.csv", "--output", "m", "--window", "64x64"}, "k times 32x64"},
        {"window not a multiple of 32x64", {"gt.csv", "--output", "m", "--window", "48x96"}, "k times 32x64"},
        {"window beyond four times", {"gt.csv", "--output", "m", "--window", "160x320"}, "k times 32x64"},
        {"window without its height", {"gt.csv", "--output", "m", "--window", "64"}, "k times 32x64"},
        {"no positive height", {"gt.csv", "--output", "m", "--min-height", "0"}, "--min-height"},
    };
    for (const Case& c : cases) {
        // Adds the case's description to a failure message, since all the rows share the same
        // checks.
        SCOPED_TRACE(c.why);
        const TrainCommandLine parsed = parse_train_command_line(c.args);
        EXPECT_EQ(parsed.request, TrainRequest::error);
        EXPECT_NE(parsed.error.find(c.message), std::string::npos) << parsed.error;
    }
}

}  // namespace
