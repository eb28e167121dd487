#pragma once
// Command line of zelnor-train: parsing into TrainingOptions and the usage
// text. Never prints and never exits; the caller reports.
//
//   zelnor-train [TRUTH.csv] [--truth CSV [--frames CSV]]... [--crops CSV]... --output MODEL
//                [--negatives DIR]... [--seed N] [--forests K] [--rounds 32,128,512,2048]
//                [--max-negatives N] [--random-negatives N] [--shifted-negatives N]
//                [--threads N] [--padding CX,CY]
//                [--tune-truth CSV [--tune-frames CSV] [--tune-fppi F]]
//                [--features KIND] [--max-terms N] [--feature-fraction F] [--depth N] [--jitter N]
//                [--threshold T] [--score-high H] [--score-low L] [--rejection-margin M]
//                [--mining-threshold M] [--leaf-limit L]
//
// The grammar is that of every tool (cli/option_parser.h): a value follows
// its option as the next argument or after "="; "--" ends the options.
#include <string>
#include <vector>

#include "train/trainer.h"

namespace zelnor {

enum class TrainRequest { run, help, error };

struct TrainCommandLine {
    TrainRequest request = TrainRequest::error;
    TrainingOptions options;
    std::string error;
};

// args: the arguments after the program name.
TrainCommandLine parse_train_command_line(const std::vector<std::string>& args);

std::string train_usage_text();

}  // namespace zelnor
