#pragma once
// Command line of zelnor-detect: the options, their defaults and the usage
// text. parse_cli_options() never exits and never prints; the caller decides
// what to do with a help request or an error.
//
//   zelnor-detect [--model FILE] [--threshold T] [--offset O] [--output DIR]
//                 [--annotate] [--json] [--quiet] [--threads N]
//                 [--min-height H] [--border B] [--padding CX,CY] [--min-score S]
//                 [--camera N] [--max-frames N]
//                 [INPUT...]
//   zelnor-detect --help | --version
//
// The grammar is that of every tool (cli/option_parser.h): a value follows
// its option as the next argument or after "=" (--threads=4), and may start
// with "-" (--offset -0.5); "--" ends the options. --help and --version
// anywhere before "--" win over everything else.
#include <cstdint>
#include <string>

#include <vector>

#include "detector/detect_options.h"

namespace zelnor {

struct CliOptions {
    std::string model_path;       // empty: use the default model
    // Threshold, offset, threads, minimum height, border, padding (unset:
    // the model's) and minimum score, as given; their defaults are the
    // library's.
    DetectOptions detection;
    std::string output_dir = "."; // folder of the result files and annotated copies
    bool annotate = false;
    bool json = false;
    bool quiet = false;
    int32_t camera = -1;          // --camera N: camera N as the last input; -1 for none
    int64_t max_frames = 0;       // frames read at most per video or stream; 0 for all
    std::vector<std::string> inputs;
};

enum class CliRequest { run, help, version, error };

struct CliParseResult {
    CliRequest request = CliRequest::error;
    CliOptions options;
    std::string error;  // what is wrong, for CliRequest::error
};

// Without --threads: detection.threads 0, every hardware thread; at most
// kMaxThreadCount (base/parallel_for.h). Whether the padding fits the
// model's window is the model's to say (DetectOptions::check()).

// args holds the arguments after the program name.
CliParseResult parse_cli_options(const std::vector<std::string>& args);

// The full usage text, ending with a line end.
std::string usage_text();

}  // namespace zelnor
