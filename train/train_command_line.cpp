/*
 * Turns the trainer's arguments into a TrainCommandLine that asks for help, reports one error
 * message or carries the options for a run. The arguments are first split into named options and
 * operands, then the options are applied in the order given, and the first bad value ends the
 * parse. What depends on the whole line comes last: placing the operand, attaching early frame
 * files and requiring an output and a ground truth. The small parsers at the top return false on
 * bad input and leave the wording of the message to the caller.
 */
#include "train/train_command_line.h"

#include "base/parallel_for.h"
#include "detector/pedestrian_detector.h"
#include "cli/help_request.h"
#include "cli/option_parser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

namespace zelnor {

namespace {

// Accepts text only if strtod consumes all of it. Leading space is refused by hand because strtod
// would skip it, and isfinite is needed because strtod also reads words such as inf and nan. value
// may be overwritten even when the result is false.
bool parse_number(const std::string& text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    // strtod reports overflow through errno but does not reset it on success, so an old error
    // would make a good number fail.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// For 32,128 the first field ends at index 2 and the second at the text's end, 6; start then
// becomes 7 and the loop stops. A previous list is cleared first, so a repeated --rounds replaces
// the earlier one.
bool parse_rounds(const std::string& text, std::vector<int32_t>& rounds) {
    rounds.clear();
    size_t start = 0;
    // The <= lets an empty field after a trailing comma, or an empty text, reach the number check
    // instead of being skipped.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        long long trees = 0;
        if (!parse_whole_number(text.substr(start, comma - start), 1, 1000000, trees)) return false;
        rounds.push_back(static_cast<int32_t>(trees));
        start = comma + 1;
    }
    return !rounds.empty();
}

// HIGH,MARGIN,DROP,FILE; the file name may hold further commas.
bool parse_extra_calibration(const std::string& text, TrainingOptions::ExtraCalibration& extra) {
    double fields[3] = {0.0, 0.0, 0.0};
    size_t start = 0;
    // Each number must be followed by a comma, so text with fewer than three commas fails. For
    // 20,1,0.05,a,b.bin the numbers are 20, 1 and 0.05, and the rest, a,b.bin, is the file name.
    for (double& field : fields) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos || !parse_number(text.substr(start, comma - start), field)) return false;
        start = comma + 1;
    }
    extra.range.high = fields[0];
    extra.range.margin = fields[1];
    extra.range.drop = fields[2];
    extra.output_path = text.substr(start);
    // The limits are tested after extra is filled, so its contents are usable only when the result
    // is true. range.low has no field here and keeps the value it came with.
    return fields[0] >= 0.0 && fields[1] >= 0.0 && fields[2] >= 0.0 && fields[2] <= 0.5 && !extra.output_path.empty();
}

}  // namespace

// Defaults and limits are spelled out as plain text and not read from TrainingOptions or the
// checks below, so a change to either has to be repeated here.
std::string train_usage_text() {
    return "usage: zelnor-train [TRUTH.csv] [--truth CSV] [--crops CSV] --output MODEL [options]\n"
           "Trains a pedestrian model from ground truth (source,frame,left,top,width,height,ignore).\n"
           "  --output FILE          model file to write (replaced only when training succeeds)\n"
           "  --truth FILE           (or the first argument) a ground truth of fully annotated frames (repeatable)\n"
           "  --frames FILE          the fully annotated frames (source,first_frame,last_frame) of the\n"
           "                         ground truth before it; default: the frames with at least one box\n"
           "  --crops FILE           a ground truth of crops: one person per still, its background\n"
           "                         never used (repeatable)\n"
           "  --negatives DIR        folder of images without people (repeatable)\n"
           "  --window WxH           detection window in pixels, k times 32x64 for k = 1 to 4\n"
           "                         (64x128: 16x32 cells; boxes k times as large, default 32x64)\n"
           "  --min-height H         people shorter than H pixels are no positives (default 50)\n"
           "  --features KIND        cells, rectangles or filtered (default cells)\n"
           "  --max-terms N          cells per feature at most (default 1)\n"
           "  --feature-fraction F   share of the features each tree chooses from (default 1)\n"
           "  --depth N              depth of every tree, 1 to 6 (default 2)\n"
           "  --jitter N             slightly moved and scaled copies of every person (default 0)\n"
           "  --brightness B         the copies' pixels also multiplied by up to 2^(+-B) (default 0)\n"
           "  --seed N               random seed (default 1)\n"
           "  --forests K            boost K forests on seeds N, N+1, ... (own samples and mining)\n"
           "                         and average them: K times the trees and training time (default 1)\n"
           "  --rounds LIST          trees per round, comma-separated (default 32,128,512,2048)\n"
           "  --max-negatives N      negatives kept at most, bounds memory (default 40000)\n"
           "  --random-negatives N   random background windows of the first round (default 40000)\n"
           "  --shifted-negatives N  badly placed boxes around each person used as negatives (default 4)\n"
           "  --shifted-least-scale S  their smallest height relative to the person's, 0.2 to 1 (default 0.6)\n"
           "  --leaf-limit L         largest leaf value of a tree (default 4)\n"
           "  --threads N            worker threads (default: all cores)\n"
           "  --padding CX,CY        train for detection with --padding CX,CY: windows past a frame's\n"
           "                         edge get zero cells there, background windows come from the\n"
           "                         padded levels too, mining and tuning detect with it (default 0)\n"
           "  --tune-truth FILE      held-out ground truth to choose the final threshold on (repeatable)\n"
           "  --tune-frames FILE     the fully annotated frames of the --tune-truth before it\n"
           "  --tune-fppi F          false positives per image at the threshold (default 0.1)\n"
           "  --wide-fppi F          false positives per image at the lowest calibrated score (default 1)\n"
           "  --threshold T          final raw-score threshold without a tuning set (default 0)\n"
           "  --score-high H         highest score up to which thresholds keep the boxes scoring above (default 20)\n"
           "  --score-low L          the lowest (below 0; default from --wide-fppi, or -H without tuning)\n"
           "  --score-margin M       running scores kept this far above the final one (default 1)\n"
           "  --score-drop D         share of the calibration windows the early rejection may drop\n"
           "                         before their score says, 0 to 0.5 (default 0)\n"
           "  --also-calibrate H,M,D,FILE  also write FILE: the same trees calibrated with --score-high H,\n"
           "                         --score-margin M and --score-drop D (repeatable)\n"
           "  --rejection-margin M   early rejection this far below every training positive while tuning (default 2)\n"
           "  --rejection R          and at most at this raw running score while tuning (default -20)\n"
           "  --mining-threshold M   cascade threshold while mining hard negatives (default -1)\n"
           "  --help                 this text\n";
}

// Reads the options in one pass and settles what depends on several of them afterwards. An option
// with a single value that is given twice keeps the later value, while the repeatable ones append
// to their lists.
TrainCommandLine parse_train_command_line(const std::vector<std::string>& args) {
    TrainCommandLine result;
    // Refers into result, so the options are filled in place and a failed parse returns those read
    // so far.
    TrainingOptions& o = result.options;
    o.thread_count = default_thread_count();
    // Tested before anything else, so a request for help wins over errors in the other arguments.
    if (asks_for_help(args)) {
        result.request = TrainRequest::help;
        return result;
    }
    auto fail = [&](const std::string& message) {
        result.request = TrainRequest::error;
        result.error = message;
        return result;
    };
    std::vector<std::string> positional;
    // A --frames (--tune-frames) belongs to the ground truth before it; one
    // given before any belongs to the first that follows.
    std::vector<TruthSource> sources;
    std::string early_frames;
    std::string early_tune_frames;
    // Names of the options that take a value. A new option needs an entry here as well as a branch
    // in the loop; --help is absent because it was handled above.
    const std::vector<OptionSpec> specs = value_options(
         {"--output", "--truth", "--crops", "--frames", "--features", "--max-terms", "--depth", "--jitter",
          "--forests",
          "--negatives", "--seed", "--rounds", "--max-negatives", "--random-negatives", "--shifted-negatives",
          "--threads", "--tune-truth", "--tune-frames", "--tune-fppi", "--wide-fppi", "--threshold",
          "--mining-threshold", "--rejection-margin", "--leaf-limit", "--feature-fraction", "--score-high",
          "--score-low", "--score-margin", "--rejection", "--padding", "--brightness",
          "--shifted-least-scale", "--score-drop", "--also-calibrate", "--window", "--min-height"});
    const SplitArguments split = split_options(args, specs);
    if (!split.error.empty()) return fail(split.error);
    positional = split.operands;
    for (const GivenOption& given : split.options) {
        const std::string& name = given.name;
        const std::string& value = given.value;
        long long count = 0;
        double number = 0.0;
        if (name == "--output") {
            o.output_path = value;
        } else if (name == "--truth" || name == "--crops") {
            // The last field marks crops. Appending keeps the newest source at the back, which is
            // where a following --frames writes.
            sources.push_back(TruthSource{value, "", name == "--crops"});
        } else if (name == "--frames") {
            (sources.empty() ? early_frames : sources.back().frames_path) = value;
        } else if (name == "--features") {
            if (!parse_feature_kind(value, o.features)) {
                return fail("--features needs cells, rectangles or filtered, not \"" + value + "\"");
            }
        } else if (name == "--max-terms" || name == "--depth" || name == "--jitter" || name == "--forests") {
            // One check serves four options: --depth 1 to 6, --max-terms 1 to 64, --forests 1 to
            // 16 and --jitter 0 to 100. The small limits also make the casts below lossless.
            const long long most = name == "--depth" ? 6 : name == "--max-terms" ? 64 : name == "--forests" ? 16 : 100;
            const long long least = name == "--jitter" ? 0 : 1;
            if (!parse_whole_number(value, least, most, count)) {
                return fail(whole_number_error(name, least, most, value));
            }
            if (name == "--max-terms") o.max_terms = static_cast<int32_t>(count);
            if (name == "--depth") o.depth = static_cast<int32_t>(count);
            if (name == "--forests") o.forests = static_cast<int32_t>(count);
            if (name == "--jitter") o.jitter.per_person = static_cast<size_t>(count);
        } else if (name == "--negatives") {
            o.background_folders.push_back(value);
        } else if (name == "--seed") {
            // The limit is that of long long, which count is parsed into, so the upper half of the
            // uint64_t range cannot be given as a seed.
            if (!parse_whole_number(value, 0, std::numeric_limits<long long>::max(), count)) {
                return fail("--seed needs a whole number >= 0, not \"" + value + "\"");
            }
            o.seed = static_cast<uint64_t>(count);
        } else if (name == "--rounds") {
            if (!parse_rounds(value, o.rounds)) {
                return fail("--rounds needs tree counts like 32,128,512,2048, not \"" + value + "\"");
            }
        } else if (name == "--max-negatives" || name == "--random-negatives") {
            if (!parse_whole_number(value, 1, 100000000, count)) {
                return fail(name + " needs a whole number from 1 to 100000000, not \"" + value + "\"");
            }
            (name == "--max-negatives" ? o.max_negatives : o.random_negatives) = static_cast<size_t>(count);
        } else if (name == "--shifted-negatives") {
            if (!parse_whole_number(value, 0, 1000, count)) {
                return fail(name + " needs a whole number from 0 to 1000, not \"" + value + "\"");
            }
            o.shifted_negatives_per_person = static_cast<size_t>(count);
        } else if (name == "--threads") {
            if (!parse_whole_number(value, 1, 1024, count)) {
                return fail("--threads needs a whole number from 1 to 1024, not \"" + value + "\"");
            }
            o.thread_count = static_cast<int32_t>(count);
        } else if (name == "--padding") {
            // A default detector supplies the limit, so it is the same whatever --window says and
            // wherever it stands on the line.
            const LevelPadding most = PedestrianDetector().largest_level_padding();
            if (!parse_cell_padding(value, o.padding)) return fail(cell_padding_error(name, value));
            if (o.padding.cells_x > most.cells_x || o.padding.cells_y > most.cells_y) {
                return fail("--padding takes at most " + std::to_string(most.cells_x) + "," +
                            std::to_string(most.cells_y) + " cells for the 32x64 window, not \"" + value + "\"");
            }
        } else if (name == "--min-height") {
            if (!parse_whole_number(value, 1, 10000, count)) {
                return fail("--min-height needs a whole number of pixels from 1 to 10000, not \"" + value + "\"");
            }
            o.min_height = static_cast<double>(count);
        } else if (name == "--window") {
            // The bounds and the two ratio tests leave four sizes. 64x128 passes; 48x96 fails
            // because 48 % 32 is 16, and 64x64 because the height is not twice the width.
            const size_t x = value.find('x');
            long long width = 0;
            long long height = 0;
            // The test for a missing x comes first because x + 1 would otherwise wrap to 0 and
            // read the whole text as the height.
            if (x == std::string::npos || !parse_whole_number(value.substr(0, x), 32, 128, width) ||
                !parse_whole_number(value.substr(x + 1), 64, 256, height) || width % 32 != 0 ||
                height != 2 * width) {
                return fail("--window needs k times 32x64 (32x64, 64x128, 96x192 or 128x256), not \"" + value +
                            "\"");
            }
            o.window_width = static_cast<int32_t>(width);
            o.window_height = static_cast<int32_t>(height);
        } else if (name == "--also-calibrate") {
            // Starts from the defaults for each option given, so nothing carries over from an
            // earlier --also-calibrate.
            TrainingOptions::ExtraCalibration extra;
            if (!parse_extra_calibration(value, extra)) {
                return fail("--also-calibrate needs HIGH,MARGIN,DROP,FILE (HIGH and MARGIN at least 0, "
                            "DROP from 0 to 0.5), not \"" + value + "\"");
            }
            o.extra_calibrations.push_back(extra);
        } else if (name == "--tune-truth") {
            o.tuning.push_back(TuningSet{value, ""});
        } else if (name == "--tune-frames") {
            (o.tuning.empty() ? early_tune_frames : o.tuning.back().frames_path) = value;
        } else if (name == "--tune-fppi" || name == "--wide-fppi" || name == "--threshold" ||
                   name == "--mining-threshold" || name == "--rejection-margin" || name == "--leaf-limit" ||
                   name == "--feature-fraction" || name == "--score-high" || name == "--score-low" ||
                   name == "--score-margin" || name == "--rejection" || name == "--brightness" ||
                   name == "--shifted-least-scale" || name == "--score-drop") {
            // Sorts the options by sign rule, at most one per name. --threshold,
            // --mining-threshold, --rejection-margin and --rejection match none and take any
            // finite number; --shifted-least-scale gets its own range below.
            const bool positive = name == "--tune-fppi" || name == "--wide-fppi" || name == "--leaf-limit" ||
                                  name == "--feature-fraction";
            const bool negative = name == "--score-low";
            const bool at_least_zero = name == "--score-margin" || name == "--brightness" || name == "--score-drop" ||
                                       name == "--score-high";
            if (!parse_number(value, number) || (positive && number <= 0.0) || (negative && number >= 0.0) ||
                (at_least_zero && number < 0.0) || (name == "--feature-fraction" && number > 1.0)) {
                return fail(name + " needs a number" +
                            (positive ? " above 0" : negative ? " below 0" : at_least_zero ? " of at least 0" : "") +
                            (name == "--feature-fraction" ? " and at most 1" : "") + ", not \"" + value + "\"");
            }
            if (name == "--score-drop") {
                // Negative values were refused above, so only the upper limit is left to test; 0.6
                // passes the first check and stops here.
                if (number > 0.5) return fail("--score-drop needs a number from 0 to 0.5, not \"" + value + "\"");
                o.score_drop = number;
            }
            if (name == "--shifted-least-scale") {
                if (number < 0.2 || number > 1.0) {
                    return fail("--shifted-least-scale needs a number from 0.2 to 1, not \"" + value + "\"");
                }
                o.shifted_least_scale = number;
            }
            if (name == "--brightness") o.jitter.brightness_octaves = number;

            if (name == "--leaf-limit") o.leaf_limit = number;
            if (name == "--tune-fppi") o.tuning_fppi = number;
            if (name == "--wide-fppi") o.wide_fppi = number;
            if (name == "--threshold") o.threshold = static_cast<float>(number);
            if (name == "--mining-threshold") o.mining_threshold = static_cast<float>(number);
            if (name == "--rejection-margin") o.rejection_margin = number;
            if (name == "--rejection") o.rejection_level = static_cast<float>(number);
            if (name == "--feature-fraction") o.feature_fraction = number;
            if (name == "--score-high") o.score_high = number;
            if (name == "--score-low") o.score_low = number;
            if (name == "--score-margin") o.score_margin = number;
        } else {
            // Reached by a name that is in specs but has no branch above, so a half-added option
            // is reported and not ignored.
            return fail("unknown option " + name);
        }
    }
    if (positional.size() > 1) return fail("give at most one ground-truth file before the options");
    // The operand goes to the front wherever it stood. During the loop it was not yet a source, so
    // in truth.csv --frames f.csv the frames file was kept in early_frames and now reaches
    // truth.csv through the front.
    if (!positional.empty()) sources.insert(sources.begin(), TruthSource{positional[0], "", false});
    if (sources.empty()) return fail("give a ground-truth file");
    // Must follow the insertion, or the early file would go to the first --truth and not to the
    // operand. The front may already have its own file, as in --frames a.csv --truth t.csv
    // --frames b.csv, which is an error.
    if (!early_frames.empty()) {
        if (!sources.front().frames_path.empty()) return fail("two --frames for one ground truth");
        sources.front().frames_path = early_frames;
    }
    if (o.output_path.empty()) return fail("--output is required");
    // There is no operand for tuning sets, so an early --tune-frames without any --tune-truth has
    // nothing to attach to.
    if (!early_tune_frames.empty()) {
        if (o.tuning.empty()) return fail("--tune-frames needs --tune-truth");
        if (!o.tuning.front().frames_path.empty()) return fail("two --tune-frames for one --tune-truth");
        o.tuning.front().frames_path = early_tune_frames;
    }
    // Handed over only once the operand and the early frames are in place, so a failed parse
    // leaves options.sources as it was.
    o.sources = sources;
    result.request = TrainRequest::run;
    return result;
}

}  // namespace zelnor
