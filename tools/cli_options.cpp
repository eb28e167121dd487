#include "tools/cli_options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <type_traits>

#include "base/parallel_for.h"
#include "cli/help_request.h"
#include "cli/option_parser.h"

namespace zelnor {

namespace {

// A finite number of the value's precision, the whole text.
template <typename Real>
bool parse_real(const std::string& text, Real& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const Real parsed = std::is_same_v<Real, float> ? std::strtof(text.c_str(), &end) : std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

bool parse_float(const std::string& text, float& value) { return parse_real(text, value); }

CliParseResult failure(const std::string& message) {
    CliParseResult result;
    result.request = CliRequest::error;
    result.error = message;
    return result;
}

}  // namespace

CliParseResult parse_cli_options(const std::vector<std::string>& args) {
    CliParseResult result;
    CliOptions& options = result.options;
    if (asks_for_help(args)) {
        result.request = CliRequest::help;
        return result;
    }
    if (std::find(args.begin(), std::find(args.begin(), args.end(), "--"), "--version") !=
        std::find(args.begin(), args.end(), "--")) {
        result.request = CliRequest::version;
        return result;
    }
    const SplitArguments split = split_options(
        args, {{"--model"}, {"--threshold"}, {"--offset"}, {"--output"}, {"--annotate", false}, {"--json", false},
               {"--quiet", false}, {"--threads"}, {"--min-height"}, {"--border"}, {"--padding"}, {"--min-score"}, {"--camera"}, {"--max-frames"},
               {"--version", false}});
    if (!split.error.empty()) return failure(split.error);
    options.inputs = split.operands;
    for (const GivenOption& given : split.options) {
        const std::string& name = given.name;
        const std::string& value = given.value;
        if (name == "--annotate") {
            options.annotate = true;
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--quiet") {
            options.quiet = true;
        } else if (name == "--model" || name == "--output") {
            if (value.empty()) return failure(name + " needs a non-empty value");
            (name == "--model" ? options.model_path : options.output_dir) = value;
        } else if (name == "--camera" || name == "--max-frames") {
            long long parsed = 0;
            const long long lowest = name == "--camera" ? 0 : 1;
            const long long highest = name == "--camera" ? 1023 : 1000000000000LL;
            if (!parse_whole_number(value, lowest, highest, parsed)) {
                return failure(whole_number_error(name, lowest, highest, value));
            }
            if (name == "--camera") {
                options.camera = static_cast<int32_t>(parsed);
            } else {
                options.max_frames = parsed;
            }
        } else if (name == "--threads") {
            long long count = 0;
            if (!parse_whole_number(value, 1, kMaxThreadCount, count)) {
                return failure(whole_number_error(name, 1, kMaxThreadCount, value));
            }
            options.detection.threads = static_cast<int32_t>(count);
        } else if (name == "--padding") {
            LevelPadding padding;
            if (!parse_cell_padding(value, padding)) return failure(cell_padding_error(name, value));
            options.detection.padding = padding;
        } else if (name == "--min-score") {
            double score = 0.0;
            if (!parse_real(value, score)) {
                return failure(std::string(name).append(" needs a finite number, not \"").append(value).append("\""));
            }
            options.detection.min_score = score;
        } else if (name == "--min-height" || name == "--border") {
            float number = 0.0f;
            const bool height = name == "--min-height";
            if (!parse_float(value, number) || (height ? !(number >= 1.0f && number <= 1000.0f)
                                                       : !(number >= 0.0f && number <= 1.0f))) {
                return failure(name + (height ? " needs a height in pixels from 1 to 1000" : " needs a share from 0 to 1") +
                               ", not \"" + value + "\"");
            }
            (height ? options.detection.min_height : options.detection.border) = number;
        } else if (!parse_float(value, name == "--threshold" ? options.detection.threshold : options.detection.offset)) {
            return failure(name + " needs a finite single-precision number (-3.4028235e38 to 3.4028235e38), not \"" +
                           value + "\"");
        }
    }
    if (options.inputs.empty() && options.camera < 0) return failure("no input given");
    result.request = CliRequest::run;
    return result;
}

std::string usage_text() {
    return "Usage: zelnor-detect [--model FILE] [--threshold T] [--offset O] [--output DIR]\n"
           "                     [--annotate] [--json] [--quiet] [--threads N]\n"
           "                     [--min-height H] [--border B] [--padding CX,CY]\n"
           "                     [--min-score S]\n"
           "                     [--camera N] [--max-frames N]\n"
           "                     [INPUT...]\n"
           "Detects pedestrians in still images, video files and live streams (each INPUT\n"
           "is tried as an image first, then as a video; rtsp://, http:// and other\n"
           "addresses and FIFOs are read as live streams).\n"
           "\n"
           "  --model FILE    detector model (default: the shipped pedestrian.txt, from\n"
           "                  share/zelnor/models/ of the installation or the source tree)\n"
           "  --threshold T   cascade threshold (default 0); for fewer, surer boxes use\n"
           "                  --min-score instead\n"
           "  --offset O      added to every node value of the model (default 0)\n"
           "  --output DIR    folder of the result files (default: the working directory)\n"
           "  --annotate      also write copies with the boxes drawn, next to the result\n"
           "                  file: NAME.annotated.png for images, NAME.annotated.avi\n"
           "                  (MJPG) for videos\n"
           "  --json          print every detection as one JSON line on standard output\n"
           "  --quiet         show no progress on standard error\n"
           "  --threads N     threads per detection (default: the hardware threads)\n"
           "  --min-height H  also find people down to H pixels tall (below 50) by enlarging\n"
           "                  every frame by 50/H first: (50/H)^2 times the time\n"
           "  --border B      repeat the frame's edge pixels around it, B times its height\n"
           "                  above and below and its width left and right, so people who\n"
           "                  fill the frame or are cut by its edges are found (default 0)\n"
           "  --padding CX,CY pad every pyramid level with CX cells of zeros left and right\n"
           "                  and CY above and below (a cell is 4 pixels of the level) and\n"
           "                  scan them too, also at the coarser scales that then hold the\n"
           "                  window, so people who fill the frame or are cut by its edges\n"
           "                  are found; C alone means C,C; at most 7,15 for a 32x64 window\n"
           "                  (default: what the model file declares, 2,2 for the shipped\n"
           "                  models; none for a model that declares nothing; 0: none)\n"
           "  --min-score S   keep only the boxes scoring at least S (after suppression)\n"
           "  --camera N      also read camera N (after the INPUTs), as a live stream\n"
           "  --max-frames N  read at most N frames of each video or stream\n"
           "  --help          show this text\n"
           "  --version       show the version\n"
           "\n"
           "One input writes QORV_PD.txt. Several inputs write one QORV_PD_NAME.txt each,\n"
           "NAME being the input's file name; a file name that an earlier input already\n"
           "used gets _2, _3, ... appended (QORV_PD_street.png_2.txt).\n"
           "\n"
           "Each file replaces the old one only once its input is done and all its output\n"
           "was written; after a failure or Ctrl-C the old files are kept. A live stream\n"
           "ends at Ctrl-C: its results so far are kept and no further input starts.\n"
           "\n"
           "Exit status: 0 all inputs done; 1 an input could not be read, was cut short or\n"
           "its results not written (the other inputs still run); 2 usage error, unusable\n"
           "model or unwritable output folder (nothing is written).\n";
}

}  // namespace zelnor
