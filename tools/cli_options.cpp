/*
 * Turns the argument list into a filled option structure or one error message. Help and version
 * requests are looked for first, so they work even beside arguments that would be refused. The
 * remaining arguments are split into options and operands, each option's value is checked and
 * stored in turn, and rules that involve several options are applied once all of them are known.
 * The first problem ends the parse. Nothing here opens a model, an input or a folder; limits that
 * depend on the model are left to the caller.
 */
#include "tools/cli_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <thread>

#include "base/parallel_for.h"
#include "cli/help_request.h"
#include "cli/option_parser.h"

namespace zelnor {

namespace {

// Builds a new result instead of marking the one being filled, so an error carries default options
// and none of the values read before it.
CliParseResult failure(const std::string& message) {
    CliParseResult result;
    result.request = CliRequest::error;
    result.error = message;
    return result;
}

}  // namespace

// Splits the text at its unit letter, checks what stands on both sides and scales the number by a
// power of 1024. For 1.5G the number is 1.5 and G has index 2, so the size is 1.5 * 2^30 =
// 1610612736. On failure bytes is left untouched.
bool parse_memory_size(const std::string& text, int64_t& bytes) {
    // The one accepted text without a unit. 0K does not get through, because its size fails the
    // lower limit of 1 further down.
    if (text == "0") {
        bytes = 0;
        return true;
    }
    // The first unit letter decides, in either case, and has to follow at least one character, so
    // G alone is refused. What comes after it must match exactly: 4g, 4GB and 4GiB pass, 4Gib and
    // 4KM do not.
    const size_t unit_at = text.find_first_of("KMGTkmgt");
    if (unit_at == std::string::npos || unit_at == 0) return false;
    const std::string rest = text.substr(unit_at + 1);
    if (!rest.empty() && rest != "B" && rest != "iB") return false;
    // Digits with an optional fraction, no sign or exponent.
    const std::string digits = text.substr(0, unit_at);
    double number = 0.0;
    // The character test runs before the number parser so that signs and exponents are turned away
    // here, as in -1G or 1e3K. A text such as 1.2.3 passes it and is left to the parser.
    if (digits.find_first_not_of("0123456789.") != std::string::npos || !parse_finite_double(digits, number)) {
        return false;
    }
    const std::string units = "KMGT";
    // The search cannot miss, since the letter was found as one of these eight above. The order of
    // the units matters: each place further right is another factor of 1024.
    const auto power = units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text[unit_at]))));
    const double size = std::ldexp(number, 10 * static_cast<int>(power + 1));
    // The upper limit keeps the conversion below within the range of int64_t. Written as a negated
    // comparison, the lower limit would refuse a NaN too.
    if (!(size >= 1.0) || size > std::ldexp(1.0, 62)) return false;
    // Drops a fraction of a byte: 1.0001K is 1024.1024 and becomes 1024.
    bytes = static_cast<int64_t>(size);
    return true;
}

// Walks the split options in order, so if one appears twice the later value replaces the earlier.
// The request starts out as error and becomes run only after the last check.
CliParseResult parse_cli_options(const std::vector<std::string>& args) {
    CliParseResult result;
    CliOptions& options = result.options;
    // Looked at before --version, so help wins when both are given.
    if (asks_for_help(args)) {
        result.request = CliRequest::help;
        return result;
    }
    // The inner search finds "--", or the end if there is none, and the outer one looks only in
    // front of it. Coming back with that same position means not found. For "-- --version" the
    // searched range is empty, so --version stays an operand.
    if (std::find(args.begin(), std::find(args.begin(), args.end(), "--"), "--version") !=
        std::find(args.begin(), args.end(), "--")) {
        result.request = CliRequest::version;
        return result;
    }
    // The entries marked false are the switches, which take no value. A new option needs an entry
    // here and a branch of its own in the loop: a name that no branch claims falls through to the
    // last one and would be stored as the offset.
    const SplitArguments split = split_options(
        args, {{"--model"}, {"--threshold"}, {"--offset"}, {"--output"}, {"--annotate", false}, {"--annotate-style"},
               {"--json", false}, {"--quiet", false}, {"--threads"}, {"--min-height"}, {"--border"}, {"--padding"},
               {"--min-score"}, {"--camera"}, {"--max-frames"}, {"--stall-timeout"}, {"--update-every"},
               {"--max-memory"}, {"--refine", false}, {"--plain", false},
               {"--version", false}});
    if (!split.error.empty()) return failure(split.error);
    options.inputs = split.operands;
    for (const GivenOption& given : split.options) {
        const std::string& name = given.name;
        const std::string& value = given.value;
        if (name == "--annotate") {
            options.annotate = true;
        } else if (name == "--annotate-style") {
            if (value != "readable" && value != "dialog") {
                std::string message = "--annotate-style needs readable or dialog, not \"";
                message.append(value).append("\"");
                return failure(message);
            }
            // Only two values are left after the check above, so anything but dialog means
            // readable. A third style has to be added in both places.
            options.annotate_style = value == "dialog" ? AnnotationStyle::dialog : AnnotationStyle::readable;
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--quiet") {
            options.quiet = true;
        } else if (name == "--refine") {
            options.detection.refine = true;
        } else if (name == "--plain") {
            options.plain = true;
        } else if (name == "--max-memory") {
            int64_t bytes = 0;
            if (!parse_memory_size(value, bytes)) {
                return failure(std::string(name).append(" needs a size such as 800M or 4G (0 for no limit), not \"")
                                   .append(value)
                                   .append("\""));
            }
            // An explicit 0 is stored and means no limit, which differs from leaving the option
            // out: then the field keeps its default.
            options.detection.max_memory = bytes;
        } else if (name == "--model" || name == "--output") {
            // An empty model path means the default model to the caller, so --model= would
            // otherwise quietly pick that one.
            if (value.empty()) return failure(name + " needs a non-empty value");
            (name == "--model" ? options.model_path : options.output_dir) = value;
        } else if (name == "--camera" || name == "--max-frames") {
            long long parsed = 0;
            // Camera 0 is a real camera, as -1 stands for none. A frame limit starts at 1 because
            // 0 in the field means all frames. The same two bounds go into the check and into the
            // message, so they cannot disagree.
            const long long lowest = name == "--camera" ? 0 : 1;
            const long long highest = name == "--camera" ? 1023 : 1000000000000LL;
            if (!parse_whole_number(value, lowest, highest, parsed)) {
                return failure(whole_number_error(name, lowest, highest, value));
            }
            if (name == "--camera") {
                // The bounds above keep the number within int32_t.
                options.camera = static_cast<int32_t>(parsed);
            } else {
                options.max_frames = parsed;
            }
        } else if (name == "--stall-timeout" || name == "--update-every") {
            float seconds = 0.0f;
            const bool stall = name == "--stall-timeout";
            // The lower limits differ because 0 has a meaning for the updates only, namely to put
            // results in place at the end. Value and limits are both single precision, so 0.1 is
            // compared with 0.1f and not with the slightly different double.
            if (!parse_finite_float(value, seconds) || !(seconds >= (stall ? 0.1f : 0.0f) && seconds <= 86400.0f)) {
                std::string message = name;
                message += stall ? " needs seconds from 0.1 to 86400, not \"" : " needs seconds from 0 to 86400, not \"";
                message += value;
                message += "\"";
                return failure(message);
            }
            (stall ? options.stall_seconds : options.update_seconds) = seconds;
        } else if (name == "--threads") {
            long long count = 0;
            // 0 is refused because in the field it stands for every hardware thread, which is what
            // leaving the option out gives.
            if (!parse_whole_number(value, 1, kMaxThreadCount, count)) {
                return failure(whole_number_error(name, 1, kMaxThreadCount, value));
            }
            options.detection.threads = static_cast<int32_t>(count);
        } else if (name == "--padding") {
            LevelPadding padding;
            // Only the form of the value is judged here. Whether that many cells suit the window
            // depends on the model, which is not loaded yet.
            if (!parse_cell_padding(value, padding)) return failure(cell_padding_error(name, value));
            options.detection.padding = padding;
        } else if (name == "--min-score") {
            double score = 0.0;
            if (!parse_finite_double(value, score)) {
                return failure(std::string(name).append(" needs a finite number, not \"").append(value).append("\""));
            }
            options.detection.min_score = score;
        } else if (name == "--min-height" || name == "--border") {
            float number = 0.0f;
            const bool height = name == "--min-height";
            // Each range is tested as a negated "inside", so a value that compares false with
            // everything would be refused as well. Both ends of each range are allowed.
            if (!parse_finite_float(value, number) || (height ? !(number >= kLowestMinHeight && number <= 1000.0f)
                                                       : !(number >= 0.0f && number <= 1.0f))) {
                // The message spells out the limits as text while the check takes the lowest
                // height from kLowestMinHeight, so the two have to be changed together.
                return failure(std::string(name)
                                   .append(height ? " needs a height in pixels from 10 to 1000" : " needs a share from 0 to 1")
                                   .append(", not \"")
                                   .append(value)
                                   .append("\""));
            }
            (height ? options.detection.min_height : options.detection.border) = number;
        } else if (!parse_finite_float(value, name == "--threshold" ? options.detection.threshold
                                                                     : options.detection.offset)) {
            // Reached for --threshold and --offset, whose values the parser writes straight into
            // the options. That needs no local copy, because a failure gives up the whole result.
            return failure(name + " needs a finite single-precision number (-3.4028235e38 to 3.4028235e38), not \"" +
                           value + "\"");
        }
    }
    // A camera counts as an input, so --camera 0 is enough without any operand.
    if (options.inputs.empty() && options.camera < 0) return failure("no input given");
    // These checks wait until the loop is done so that the order of the options does not matter:
    // --plain --refine and --refine --plain are refused alike.
    if (options.plain && options.detection.padding) return failure("--plain runs without padding; drop --padding");
    if (options.plain && options.detection.refine) return failure("--plain runs without refinement; drop --refine");
    // Zero padding has to be set outright, since an unset one means whatever the model declares.
    // It comes after the check for --padding, which would otherwise take this value for one the
    // user gave.
    if (options.plain) options.detection.padding = LevelPadding{};
    result.request = CliRequest::run;
    return result;
}

// One string joined from adjacent literals. The caller prints it without formatting, to standard
// output for help and to standard error after a usage error, so a percent sign would need no
// doubling. Defaults and limits are typed in by hand: the 10 seconds of --stall-timeout and
// --update-every, for one, must follow the initial values in CliOptions.
std::string usage_text() {
    return "Usage: zelnor-detect [--model FILE] [--threshold T] [--offset O] [--output DIR]\n"
           "                     [--annotate] [--annotate-style STYLE] [--json] [--quiet]\n"
           "                     [--threads N] [--min-height H] [--border B] [--padding CX,CY]\n"
           "                     [--min-score S]\n"
           "                     [--camera N] [--max-frames N] [--max-memory SIZE] [--refine]\n"
           "                     [--stall-timeout S] [--update-every S] [--plain] [INPUT...]\n"
           "Detects pedestrians in still images, video files and live streams (each INPUT\n"
           "is an image or a video by its content, anything else is refused; rtsp://,\n"
           "http:// and other addresses, FIFOs and - for standard input are read as live\n"
           "streams).\n"
           "\n"
           "  --model FILE    a model file or a model set file (default: the shipped set\n"
           "                  pedestrian-set.txt, the 32x64 model pedestrian.txt with the\n"
           "                  64x128 model pedestrian-tall.txt for tall people, from\n"
           "                  share/zelnor/models/ of the installation or the source tree)\n"
           "  --threshold T   cascade threshold (default 0); for fewer, surer boxes use\n"
           "                  --min-score instead\n"
           "  --offset O      added to every node value of the model (default 0)\n"
           "  --output DIR    folder of the result files (default: the working directory)\n"
           "  --annotate      also write copies with the boxes drawn, next to the result\n"
           "                  file: NAME.annotated.png for images, NAME.annotated.avi\n"
           "                  (MJPG) for videos\n"
           "  --annotate-style STYLE  readable (default): scores on tags of the box colour,\n"
           "                  inside the image and clear of each other; dialog: drawn as\n"
           "                  the desktop application draws them (red text above the box)\n"
           "  --json          print every detection as one JSON line on standard output\n"
           "  --quiet         show no progress on standard error\n"
           "  --threads N     threads per detection (default: the hardware threads)\n"
           "  --min-height H  also find people down to H pixels tall (10 to 49) by enlarging\n"
           "                  every frame by 50/H first: (50/H)^2 times the time and memory\n"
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
           "  --stall-timeout S  a live stream that gives no frame for S seconds is\n"
           "                  reported as stalled and ended, its results kept (default 10)\n"
           "  --update-every S  put a live stream's results so far in place every S\n"
           "                  seconds while it runs (default 10; 0: only at its end)\n"
           "  --max-memory SIZE  the most memory one input may need, such as 800M or 4G;\n"
           "                  an input whose estimate (frame, enlargement, border, pyramid\n"
           "                  levels, threads) is more is skipped with both sizes named\n"
           "                  (default: half of the machine's memory; 0: no limit)\n"
           "  --refine        replace each box by the score-weighted mean of itself and the\n"
           "                  boxes it suppressed (weights: score minus the threshold)\n"
           "  --plain         the plain detector: the model alone (of a set, its first\n"
           "                  model: pedestrian.txt for the shipped set), no padding and\n"
           "                  no refinement\n"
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
