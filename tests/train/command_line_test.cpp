// The command line of zelnor-train: accepted forms and clear refusals.
#include <gtest/gtest.h>

#include "train/train_command_line.h"

using namespace zelnor;

namespace {

TEST(TrainCommandLineTest, ReadsEveryOption) {
    const TrainCommandLine c = parse_train_command_line(
        {"gt.csv", "--output", "m.txt", "--frames=f.csv", "--negatives", "a", "--negatives", "b", "--seed", "9",
         "--rounds", "4,16", "--max-negatives", "100", "--threads", "3", "--tune-truth", "h.csv",
         "--tune-fppi", "0.5", "--rejection", "-2.5"});
    ASSERT_EQ(c.request, TrainRequest::run) << c.error;
    EXPECT_EQ(c.options.truth_path, "gt.csv");
    EXPECT_EQ(c.options.output_path, "m.txt");
    EXPECT_EQ(c.options.frames_path, "f.csv");
    EXPECT_EQ(c.options.background_folders, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c.options.seed, 9u);
    EXPECT_EQ(c.options.rounds, (std::vector<int32_t>{4, 16}));
    EXPECT_EQ(c.options.max_negatives, 100u);
    EXPECT_EQ(c.options.thread_count, 3);
    EXPECT_EQ(c.options.tuning_truth_path, "h.csv");
    EXPECT_DOUBLE_EQ(c.options.tuning_fppi, 0.5);
    EXPECT_FLOAT_EQ(c.options.rejection_level, -2.5f);
}

TEST(TrainCommandLineTest, RefusesBadCommandLines) {
    struct Case {
        const char* why;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"no ground truth", {"--output", "m.txt"}, "ground-truth"},
        {"no output", {"gt.csv"}, "--output"},
        {"empty round in the list", {"gt.csv", "--output", "m", "--rounds", "4,,8"}, "--rounds"},
        {"zero threads", {"gt.csv", "--output", "m", "--threads", "0"}, "--threads"},
        {"value missing at the end", {"gt.csv", "--output"}, "needs a value"},
        {"unknown option", {"gt.csv", "--output", "m", "--fast", "1"}, "unknown option --fast"},
        {"tuning frames without tuning truth", {"gt.csv", "--output", "m", "--tune-frames", "f"}, "--tune-truth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const TrainCommandLine parsed = parse_train_command_line(c.args);
        EXPECT_EQ(parsed.request, TrainRequest::error);
        EXPECT_NE(parsed.error.find(c.message), std::string::npos) << parsed.error;
    }
}

}  // namespace
