#pragma once
// Command line of zelnor-detect: the options, their defaults and the usage
// text. parse_cli_options() never exits and never prints; the caller decides
// what to do with a help request or an error.
//
//   zelnor-detect [--model FILE] [--threshold T] [--offset O] [--output DIR]
//                 [--annotate] [--annotate-style readable|dialog] [--json] [--quiet] [--threads N]
//                 [--min-height H] [--border B] [--padding CX,CY] [--min-score S]
//                 [--camera N] [--max-frames N] [--max-memory SIZE] [--refine]
//                 [--stall-timeout S] [--update-every S] [--plain]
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
#include "output/annotation.h"

namespace zelnor {

struct CliOptions {
    std::string model_path;       // empty: use the default model
    // The plain detector: the model (of a set, its first) alone, no
    // padding, no refinement.
    bool plain = false;
    // Threshold, offset, threads, minimum height, border, padding (unset:
    // the model's), minimum score, memory budget (unset: the library's
    // default) and refinement, as given; their defaults are the library's.
    DetectOptions detection;
    std::string output_dir = "."; // folder of the result files and annotated copies
    bool annotate = false;
    AnnotationStyle annotate_style = AnnotationStyle::readable;  // how the copies are drawn
    bool json = false;
    bool quiet = false;
    int32_t camera = -1;          // --camera N: camera N as the last input; -1 for none
    int64_t max_frames = 0;       // frames read at most per video or stream; 0 for all
    double stall_seconds = 10.0;  // a live input without a frame this long is stalled
    double update_seconds = 10.0; // a live input's results so far are put in place this often; 0: at the end only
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

// A memory size as --max-memory takes it: digits with K, M, G or T (powers
// of 1024, an optional "iB" or "B" after it), or 0. False for anything else
// or more than 2^62 bytes.
bool parse_memory_size(const std::string& text, int64_t& bytes);

// args holds the arguments after the program name.
CliParseResult parse_cli_options(const std::vector<std::string>& args);

// The full usage text, ending with a line end.
std::string usage_text();

}  // namespace zelnor
