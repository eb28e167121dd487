#pragma once
// The options of zelnor-bench's modes on real frames (real_frame_modes.h),
// read in the grammar of every tool (cli/option_parser.h).
#include <optional>
#include <string>
#include <vector>

#include "base/simd_level.h"
#include "pyramid/level_padding.h"

struct BenchOptions {
    std::string mode;  // "--versus-hog", "--sizes", "--profile" or "--counts"
    // Model or set files, in the order given (--model, repeatable with
    // --versus-hog); the shipped model when none is given.
    std::vector<std::string> models;
    int video_frames = 10;  // --frames N: frames spread over each video
    int repetitions = 5;
    int width = 0;  // --size WxH: frames resized first (0: as they are)
    int height = 0;
    std::optional<zelnor::LevelPadding> padding;  // --padding CX,CY; unset: each model's own
    double border = 0.0;                          // --border B: frames bordered as zelnor-detect does
    std::optional<zelnor::SimdLevel> simd;        // --simd LEVEL: that level alone
    // --separate-levels: --versus-hog also times every set of several models
    // with each model computing its own pyramid.
    bool separate_levels = false;
    int profile_threads = 1;  // --threads N: the threads of --profile
    std::vector<std::string> inputs;
};

extern const char kBenchUsage[];

// args: the mode and what follows it. Empty when they are well formed,
// else what is wrong in one line.
std::string parse_bench_options(const std::vector<std::string>& args, BenchOptions& options);
