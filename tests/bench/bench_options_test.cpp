// zelnor-bench's options: what each one sets, the defaults, and the one-line
// reason for every malformed or misplaced option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench_options.h"

namespace {

std::string parsed(const std::vector<std::string>& args, BenchOptions& options) {
    return parse_bench_options(args, options);
}

TEST(BenchOptions, ReadsEveryOptionAndRepeatedModels) {
    BenchOptions options;
    ASSERT_EQ(parsed({"--versus-hog", "--model", "a.txt", "--model=set.txt", "--frames", "3", "--repetitions", "7",
                      "--size", "320x240", "--padding", "2,1", "--border", "0.25", "--simd", "avx2",
                      "--separate-levels", "clip.avi", "still.jpg"},
                     options),
              "");
    EXPECT_EQ(options.mode, "--versus-hog");
    EXPECT_EQ(options.models, (std::vector<std::string>{"a.txt", "set.txt"}));
    EXPECT_EQ(options.video_frames, 3);
    EXPECT_EQ(options.repetitions, 7);
    EXPECT_EQ(options.width, 320);
    EXPECT_EQ(options.height, 240);
    ASSERT_TRUE(options.padding.has_value());
    EXPECT_EQ(options.padding->cells_x, 2);
    EXPECT_EQ(options.padding->cells_y, 1);
    EXPECT_EQ(options.border, 0.25);
    EXPECT_EQ(options.simd, zelnor::SimdLevel::avx2);
    EXPECT_TRUE(options.separate_levels);
    EXPECT_EQ(options.inputs, (std::vector<std::string>{"clip.avi", "still.jpg"}));

    BenchOptions defaults;
    ASSERT_EQ(parsed({"--counts"}, defaults), "");
    ASSERT_EQ(defaults.models.size(), 1U);
    EXPECT_NE(defaults.models[0].find("/models/pedestrian.txt"), std::string::npos);
    EXPECT_FALSE(defaults.padding.has_value());
    EXPECT_FALSE(defaults.separate_levels);
    EXPECT_EQ(defaults.border, 0.0);
    EXPECT_EQ(defaults.profile_threads, 1);

    BenchOptions profile;
    ASSERT_EQ(parsed({"--profile", "--threads", "15"}, profile), "");
    EXPECT_EQ(profile.profile_threads, 15);
}

TEST(BenchOptions, RefusesMalformedAndMisplacedOptionsWithTheReason) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{}, "give a mode"},
        {{"--faster"}, "unknown mode --faster"},
        {{"--versus-hog", "--no-such-option"}, "unknown option --no-such-option"},
        {{"--versus-hog", "--model"}, "--model needs a value"},
        {{"--versus-hog", "--separate-levels=yes"}, "--separate-levels takes no value"},
        {{"--versus-hog", "--frames", "0"}, "--frames needs a whole number from 1 to 1000000, not \"0\""},
        {{"--versus-hog", "--repetitions", "2.5"}, "--repetitions needs a whole number"},
        {{"--profile", "--size", "640"}, "--size needs WxH"},
        {{"--profile", "--size", "640x480junk"}, "--size needs WxH"},
        {{"--profile", "--size", "0x480"}, "--size needs WxH"},
        {{"--profile", "--padding", "2;2"}, "--padding needs cells"},
        {{"--profile", "--border", "1.5"}, "--border needs a share from 0 to 1, not \"1.5\""},
        {{"--profile", "--border", "wide"}, "--border needs a share"},
        {{"--versus-hog", "--simd", "avx3"}, "--simd needs scalar, sse4, avx2 or avx512, not \"avx3\""},
        {{"--counts", "--model", "a.txt", "--model", "b.txt"}, "only --versus-hog takes more than one --model"},
        {{"--sizes", "--model", "a.txt", "--model", "b.txt"}, "only --versus-hog takes more than one --model"},
        {{"--profile", "--separate-levels"}, "--separate-levels goes with --versus-hog"},
        {{"--profile", "--threads", "0"}, "--threads needs a whole number from 1 to 1024, not \"0\""},
        {{"--versus-hog", "--threads", "4"}, "--threads goes with --profile"},
    };
    for (const auto& c : cases) {
        BenchOptions options;
        const std::string why = parsed(c.args, options);
        EXPECT_NE(why.find(c.reason), std::string::npos)
            << (c.args.empty() ? std::string("(nothing)") : c.args.back()) << ": \"" << why << "\"";
    }
    BenchOptions options;
    EXPECT_EQ(parsed({"--profile", "--border", "0", "--size", "1x1"}, options), "");
}

}  // namespace
