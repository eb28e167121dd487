// zelnor-eval: judges one or more detectors against a ground truth with the
// pedestrian-benchmark protocol and prints one table line per detector;
// optionally writes the miss-rate curves as a PNG plot and a CSV table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "eval/curve_plot.h"
#include "eval/curve_table.h"
#include "eval/detection_file.h"
#include "eval/evaluation.h"
#include "eval/ground_truth_file.h"
#include "eval/height_bands.h"
#include "eval/text_fields.h"
#include "cli/help_request.h"
#include "cli/option_parser.h"

namespace zelnor {
namespace {

const char* const kSynopsis =
    "usage: zelnor-eval --gt TRUTH.csv [--frames FRAMES.csv] [--min-height PIXELS]\n"
    "                   [--height-margin FACTOR] [--plot CURVES.png] [--heights]\n"
    "                   --detections NAME=FILE [--source PATH] [--detections NAME=FILE ...]\n";

// Printed for --help alone; a usage error shows just the synopsis and points to --help.
const char* const kDetails =
    "\n"
    "  --gt             ground truth: source,frame,left,top,width,height,ignore\n"
    "  --frames         fully annotated frames: source,first_frame,last_frame\n"
    "                   (default: the frames with at least one ground-truth line)\n"
    "  --min-height     people shorter than this are ignore regions (default 50)\n"
    "  --height-margin  detections shorter than min-height / this are dropped (default 1.25)\n"
    "  --plot           write the miss rate against FPPI curves to this PNG file,\n"
    "                   and their points to a CSV file of the same name (.csv)\n"
    "  --heights        also print, per band of person heights (50-80, 80-120, 120-200,\n"
    "                   200-400, 400 px and over), each detector's log-average miss rate\n"
    "                   and its miss rate at 0.1 and 1 false positives per image\n"
    "  --detections     detections of detector NAME: a result file QORV_PD.txt, JSON lines\n"
    "                   of zelnor-detect --json, or CSV source,frame,left,top,width,height,score;\n"
    "                   repeat a NAME to join several files into one detector\n"
    "  --source         the image or video the preceding --detections file belongs to\n"
    "                   (needed for a result file, which does not name it)\n";

// One file of detections. source stays empty until a --source follows the file, and the reader is
// given it as it stands.
struct DetectorInput {
    std::string file;
    std::string source;
};

// Results are matched to detectors by position in Options::detectors, so the order in which names
// are first given is the order of the table rows.
struct Detector {
    std::string name;
    std::vector<DetectorInput> inputs;
};

struct Options {
    std::string truth_path;
    std::string frames_path;
    std::string plot_path;
    bool by_height = false;
    // Keeps its own defaults unless --min-height or --height-margin is given.
    EvaluationSettings settings;
    std::vector<Detector> detectors;
};

// Status 2 is for a wrong command line; run_evaluation() returns 1 when a file cannot be read or
// written or when there is nothing to measure.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "zelnor-eval: %s\n%s(zelnor-eval --help tells more)\n", message.c_str(),
                 kSynopsis);
    return 2;
}

// Checks the whole command line before a file is read. On false, error holds the reason and
// options may be half filled, so the caller must not go on with them.
bool parse_options(int argc, char** argv, Options& options, std::string& error) {
    std::vector<OptionSpec> specs = zelnor::value_options(
        {"--gt", "--frames", "--plot", "--min-height", "--height-margin", "--detections", "--source"});
    // --heights is a plain switch whose value is not read, so it is added apart from the options
    // that take one.
    specs.push_back(OptionSpec{"--heights", false});
    const zelnor::SplitArguments split =
        zelnor::split_options(std::vector<std::string>(argv + 1, argv + argc), specs);
    if (!split.error.empty()) {
        error = split.error;
        return false;
    }
    if (!split.operands.empty()) {
        error = "unexpected argument " + split.operands.front();
        return false;
    }
    // The file that a following --source describes. It points into vectors whose elements can move
    // when they grow; it stays valid because they grow only in the --detections branch, which sets
    // it anew.
    DetectorInput* last_input = nullptr;
    for (const zelnor::GivenOption& given : split.options) {
        const std::string& option = given.name;
        const std::string& value = given.value;
        if (option == "--gt") {
            options.truth_path = value;
        } else if (option == "--frames") {
            options.frames_path = value;
        } else if (option == "--plot") {
            options.plot_path = value;
        } else if (option == "--heights") {
            options.by_height = true;
        } else if (option == "--min-height") {
            if (!parse_real(value, options.settings.min_height) || options.settings.min_height <= 0.0) {
                error = "--min-height needs a number greater than 0";
                return false;
            }
        } else if (option == "--height-margin") {
            if (!parse_real(value, options.settings.height_margin) ||
                options.settings.height_margin < 1.0) {
                error = "--height-margin needs a number of at least 1";
                return false;
            }
        } else if (option == "--detections") {
            // The first "=" splits, so "hog=a=b.csv" is the file "a=b.csv" of detector hog. An
            // empty name or file is refused: "=a.csv" and "hog=" both fail.
            const size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
                error = "--detections needs NAME=FILE";
                return false;
            }
            const std::string name = value.substr(0, equals);
            // A name seen before gets the file added to its entry, so two --detections with one
            // NAME are judged as one detector.
            Detector* detector = nullptr;
            for (Detector& known : options.detectors) {
                if (known.name == name) detector = &known;
            }
            if (detector == nullptr) {
                options.detectors.push_back(Detector{name, {}});
                detector = &options.detectors.back();
            }
            detector->inputs.push_back(DetectorInput{value.substr(equals + 1), ""});
            last_input = &detector->inputs.back();
        } else if (option == "--source") {
            if (last_input == nullptr) {
                error = "--source belongs after the --detections file it names";
                return false;
            }
            if (!last_input->source.empty()) {
                error = "two --source values for " + last_input->file;
                return false;
            }
            last_input->source = value;
        } else {
            // An option added to the specs above needs a branch in this chain too, or it ends up
            // here.
            error = "unknown option " + option;
            return false;
        }
    }
    // Checked after the loop, so that --gt and --detections may come in either order. Later code
    // counts on at least one detector, as it calls front() on the results.
    if (options.truth_path.empty()) {
        error = "--gt is required";
        return false;
    }
    if (options.detectors.empty()) {
        error = "give at least one --detections NAME=FILE";
        return false;
    }
    return true;
}

// The rate is a fraction, so 0.1234 reads "12.34%"; NaN stands for a rate that cannot be given.
std::string percent(double rate) {
    if (std::isnan(rate)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", 100.0 * rate);
    return text;
}

// %g leaves out needless zeros, giving "50-80 px". A band whose high end is infinite reads like
// "400 px and over", which just fills the 15 columns it has in the table.
std::string band_name(const HeightBand& band) {
    char text[32];
    if (std::isinf(band.high)) {
        std::snprintf(text, sizeof text, "%g px and over", band.low);
    } else {
        std::snprintf(text, sizeof text, "%g-%g px", band.low, band.high);
    }
    return text;
}

// One line per band and detector: people in the band, log-average miss
// rate, miss rate at 0.1 and at 1 false positives per image.
void print_height_table(const std::vector<std::vector<BandResult>>& by_detector,
                        const std::vector<Detector>& detectors, int name_width) {
    std::printf("\n%-15s %7s %-*s %17s %12s %12s\n", "person height", "people", name_width, "detector",
                "log-avg miss rate", "miss at 0.1", "miss at 1");
    // front() needs a detector, which parse_options() ensures. Bands form the outer loop so that
    // the detectors stand together within a band; by_detector must follow the order of detectors
    // and hold the same bands for each.
    for (size_t b = 0; b < by_detector.front().size(); ++b) {
        for (size_t i = 0; i < detectors.size(); ++i) {
            const BandResult& band = by_detector[i][b];
            std::printf("%-15s %7zu %-*s %17s %12s %12s\n", band_name(band.band).c_str(), band.person_count,
                        name_width, detectors[i].name.c_str(), percent(band.log_average_miss_rate).c_str(),
                        percent(band.miss_rate_at_tenth).c_str(), percent(band.miss_rate_at_one).c_str());
        }
    }
}

}  // namespace

// The whole evaluation: options, files, protocol, table and plot.
int run_evaluation(int argc, char** argv) {
    // Help is looked for first, so it works without --gt and ends with status 0.
    if (zelnor::asks_for_help(argc, argv)) {
        std::fputs(kSynopsis, stdout);
        std::fputs(kDetails, stdout);
        return 0;
    }
    Options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) return usage_error(error);

    GroundTruthFrames truth;
    if (!read_ground_truth(options.truth_path, truth, error)) {
        std::fprintf(stderr, "zelnor-eval: %s\n", error.c_str());
        return 1;
    }
    // Frames without a ground-truth line, such as scenes with nobody in them, are not in this
    // default set, so detections there do not count unless --frames lists them.
    std::set<FrameKey> annotated = frames_with_boxes(truth);
    if (!options.frames_path.empty()) {
        std::vector<FrameRange> ranges;
        if (!read_frame_ranges(options.frames_path, ranges, error)) {
            std::fprintf(stderr, "zelnor-eval: %s\n", error.c_str());
            return 1;
        }
        // The ranges replace the default set rather than add to it, so ground truth outside them
        // is left out too.
        annotated = frames_in_ranges(ranges);
    }

    // Both lists follow the order of options.detectors; band_results stays empty without
    // --heights.
    std::vector<EvaluationResult> results;
    std::vector<std::vector<BandResult>> band_results;
    for (const Detector& detector : options.detectors) {
        DetectionFrames detections;
        for (const DetectorInput& input : detector.inputs) {
            DetectionFormat format = DetectionFormat::kEmpty;
            // The same detections object is passed for each file of the detector, which joins
            // them. One unreadable file ends the run before a table is printed.
            if (!read_detection_file(input.file, input.source, detections, format, error)) {
                std::fprintf(stderr, "zelnor-eval: %s\n", error.c_str());
                return 1;
            }
        }
        results.push_back(evaluate_detections(truth, annotated, detections, options.settings));
        if (options.by_height) {
            band_results.push_back(
                evaluate_by_height(truth, annotated, detections, options.settings, standard_height_bands()));
        }
        const EvaluationResult& result = results.back();
        if (result.detections_outside > 0) {
            // When no detection was counted and none was dropped for its height, the note also
            // asks about the source names, as names that do not match the ground truth's would
            // leave everything outside.
            std::fprintf(stderr,
                         "zelnor-eval: note: %s: %zu detections lie in frames that are not "
                         "annotated and are left out%s\n",
                         detector.name.c_str(), result.detections_outside,
                         result.detection_count + result.too_short_detections == 0
                             ? " (none is left: do its sources name the ground truth's files?)"
                             : "");
        }
    }
    // Counts that concern the ground truth alone are taken from the first result, since each
    // detector is judged with the same truth, frames and settings.
    const EvaluationResult& first = results.front();
    if (first.truth_boxes_outside > 0) {
        std::fprintf(stderr,
                     "zelnor-eval: note: %zu ground-truth lines lie in frames outside --frames "
                     "and are left out\n",
                     first.truth_boxes_outside);
    }
    // A miss rate is a share of the people present, so with none the run stops before the table.
    if (first.person_count == 0) {
        std::fprintf(stderr,
                     "zelnor-eval: the %zu annotated frames hold no person at least %g pixels "
                     "tall, so there is no miss rate to measure\n",
                     first.frame_count, options.settings.min_height);
        return 1;
    }

    // The longest name sets the column width, with 20 as the least, so the columns of both tables
    // line up.
    int name_width = 20;
    for (const Detector& detector : options.detectors) {
        name_width = std::max(name_width, static_cast<int>(detector.name.size()));
    }
    std::printf("%-*s %17s %10s %8s %9s %9s %7s\n", name_width, "detector", "log-avg miss rate",
                "detections", "matched", "on ignore", "false pos", "frames");
    for (size_t i = 0; i < results.size(); ++i) {
        const EvaluationResult& result = results[i];
        std::printf("%-*s %17s %10zu %8zu %9zu %9zu %7zu\n", name_width, options.detectors[i].name.c_str(),
                    percent(result.log_average_miss_rate).c_str(), result.detection_count,
                    result.true_positives, result.on_ignore_regions, result.false_positives,
                    result.frame_count);
    }
    std::printf("ground truth: %zu people at least %g px tall, %zu ignore regions, %zu frames\n",
                first.person_count, options.settings.min_height, first.ignore_region_count,
                first.frame_count);
    if (options.by_height) print_height_table(band_results, options.detectors, name_width);
    // The table goes out before the plot is written, so a failing plot gives status 1 but does not
    // cost the user the results.
    std::fflush(stdout);

    if (!options.plot_path.empty()) {
        std::vector<PlottedCurve> curves;
        for (size_t i = 0; i < results.size(); ++i) {
            curves.push_back(PlottedCurve{options.detectors[i].name, results[i].curve,
                                          results[i].log_average_miss_rate});
        }
        // The plot comes first, and when it fails the CSV file is not attempted.
        if (!write_miss_rate_plot(options.plot_path, curves, error) ||
            !write_miss_rate_curves_csv(curve_table_path(options.plot_path), curves, error)) {
            std::fprintf(stderr, "zelnor-eval: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace zelnor

int main(int argc, char** argv) { return zelnor::run_evaluation(argc, argv); }
