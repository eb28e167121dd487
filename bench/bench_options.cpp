/*
 * Turns the benchmark's argument list into a BenchOptions and reports the first problem found as
 * one line of text, an empty string meaning success. The arguments are first split against a table
 * of known options, then each value is converted and range-checked in the order the splitter lists
 * it. Rules that tie options to the mode are tested only after that loop, because they need the
 * final values. The default model is filled in last, once everything else has passed.
 */
#include "bench_options.h"

#include "cli/option_parser.h"

using namespace zelnor;  // NOLINT(google-build-using-namespace)

// The extern declaration in the header gives this array external linkage; without that include, a
// const at namespace scope would be visible in this file only.
const char kBenchUsage[] =
    "usage: zelnor-bench --versus-hog|--sizes|--profile|--counts [--model FILE]... [--frames N] [--repetitions R]\n"
    "                   [--size WxH] [--padding CX,CY] [--border B] [--simd LEVEL] [--separate-levels]\n"
    "                   [--threads N]\n"
    "                   [INPUT...]\n"
    "  INPUT: images or videos (N frames spread over each video, default 10), decoded before timing;\n"
    "         the bundled sample frame is always included.\n"
    "  --model: a model file or a model set file (default: the 32x64 model models/pedestrian.txt);\n"
    "  --versus-hog takes it more than once and times every one, each against HOG and the first.\n"
    "  --profile: detect alone on one thread, or N with --threads N (for a sampling profiler); --counts:\n"
    "  windows and trees per\n"
    "  frame (per model of a set and in all); --size: the frames resized first (every mode). --padding:\n"
    "  every model's level padding (default: each model's own, as zelnor-detect); --border: detection\n"
    "  times on the frames bordered by that share, as zelnor-detect borders them (not --counts).\n"
    "  --simd scalar|sse4|avx2|avx512: run at that instruction-set level (at most the machine's); without\n"
    "  it --versus-hog times every level the machine runs, highest first, and the other modes run at the\n"
    "  highest. --separate-levels: --versus-hog also times each set of several models with every model\n"
    "  computing its own pyramid, to show what sharing the levels saves.\n";

namespace {

// "WxH" with both whole numbers from 1 to 100000.
bool parse_frame_size(const std::string& text, int& width, int& height) {
    // Splits at the first 'x': "640x480" gives "640" and "480", and whatever follows that 'x' must
    // parse as one number.
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    // Both halves go into locals first, so width and height keep their old values unless the whole
    // text is valid. The upper bound of 100000 also makes the narrowing to int lossless.
    long long w = 0;
    long long h = 0;
    if (!parse_whole_number(text.substr(0, x), 1, 100000, w) || !parse_whole_number(text.substr(x + 1), 1, 100000, h)) {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace

// Fields are written as parsing goes on, so after an error options may be partly filled and should
// not be used. A repeated option overwrites its earlier value, except --model, which accumulates.
std::string parse_bench_options(const std::vector<std::string>& args, BenchOptions& options) {
    if (args.empty()) return "give a mode: --versus-hog, --sizes, --profile or --counts";
    // Stored unchecked here and tested after the loop, so a bad option value is reported ahead of
    // an unknown mode.
    options.mode = args.front();
    // Each name in this table needs a branch in the loop below: the chain has no final else, so a
    // name without one would be accepted and ignored.
    std::vector<OptionSpec> specs =
        value_options({"--model", "--frames", "--size", "--padding", "--border", "--simd", "--repetitions", "--threads"});
    specs.push_back({"--separate-levels", false});
    // Starting at begin() + 1 relies on the check above that args is not empty.
    const SplitArguments split = split_options(std::vector<std::string>(args.begin() + 1, args.end()), specs);
    if (!split.error.empty()) return split.error;
    options.inputs = split.operands;
    for (const GivenOption& given : split.options) {
        const std::string& name = given.name;
        const std::string& value = given.value;
        long long number = 0;
        if (name == "--model") {
            options.models.push_back(value);
        } else if (name == "--frames" || name == "--repetitions") {
            // Both counts share one range, which fits an int; the conditional below picks the
            // field to assign.
            if (!parse_whole_number(value, 1, 1000000, number)) return whole_number_error(name, 1, 1000000, value);
            (name == "--frames" ? options.video_frames : options.repetitions) = static_cast<int>(number);
        } else if (name == "--threads") {
            if (!parse_whole_number(value, 1, 1024, number)) return whole_number_error(name, 1, 1024, value);
            options.profile_threads = static_cast<int>(number);
        } else if (name == "--size") {
            if (!parse_frame_size(value, options.width, options.height)) {
                return "--size needs WxH, whole numbers from 1 to 100000, not \"" + value + "\"";
            }
        } else if (name == "--padding") {
            // Parsed into a local so that the optional is set only by a valid value; left unset,
            // it means each model's own padding.
            LevelPadding padding;
            if (!parse_cell_padding(value, padding)) return cell_padding_error(name, value);
            options.padding = padding;
        } else if (name == "--border") {
            double border = 0.0;
            if (!parse_finite_double(value, border) || border < 0.0 || border > 1.0) {
                return "--border needs a share from 0 to 1, not \"" + value + "\"";
            }
            options.border = border;
        } else if (name == "--simd") {
            // An empty optional means a failed parse here but "no level chosen" to later readers,
            // so the error must return at once.
            options.simd = parse_simd_level(value);
            if (!options.simd) return "--simd needs scalar, sse4, avx2 or avx512, not \"" + value + "\"";
        } else if (name == "--separate-levels") {
            options.separate_levels = true;
        }
    }
    const bool versus_hog = options.mode == "--versus-hog";
    if (!versus_hog && options.mode != "--sizes" && options.mode != "--profile" && options.mode != "--counts") {
        return "unknown mode " + options.mode;
    }
    if (!versus_hog && options.models.size() > 1) return "only --versus-hog takes more than one --model";
    if (!versus_hog && options.separate_levels) return "--separate-levels goes with --versus-hog";
    // Compares the value, not whether the option was given, so --threads 1 passes in every mode.
    if (options.profile_threads != 1 && options.mode != "--profile") return "--threads goes with --profile";
    // ZELNOR_SOURCE_DIR must be a string literal, since it is joined to the path at compile time.
    if (options.models.empty()) options.models.push_back(ZELNOR_SOURCE_DIR "/models/pedestrian.txt");
    return {};
}
