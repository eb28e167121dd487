#include "train/train_command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

namespace zelnor {

namespace {

bool parse_count(const std::string& text, long long least, long long most, long long& value) {
    if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= least && value <= most;
}

bool parse_number(const std::string& text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool parse_rounds(const std::string& text, std::vector<int32_t>& rounds) {
    rounds.clear();
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        long long trees = 0;
        if (!parse_count(text.substr(start, comma - start), 1, 1000000, trees)) return false;
        rounds.push_back(static_cast<int32_t>(trees));
        start = comma + 1;
    }
    return !rounds.empty();
}

int32_t hardware_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(n);
}

}  // namespace

std::string train_usage_text() {
    return "usage: zelnor-train TRUTH.csv --output MODEL [options]\n"
           "Trains a pedestrian model from ground truth (source,frame,left,top,width,height,ignore).\n"
           "  --output FILE          model file to write (replaced only when training succeeds)\n"
           "  --frames FILE          fully annotated frames (source,first_frame,last_frame);\n"
           "                         default: the frames with at least one box\n"
           "  --negatives DIR        folder of images without people (repeatable)\n"
           "  --seed N               random seed (default 1)\n"
           "  --rounds LIST          trees per round, comma-separated (default 32,128,512,2048)\n"
           "  --max-negatives N      negatives kept at most, bounds memory (default 40000)\n"
           "  --random-negatives N   random background windows of the first round (default 40000)\n"
           "  --shifted-negatives N  badly placed boxes around each person used as negatives (default 4)\n"
           "  --leaf-limit L         largest leaf value of a tree (default 4)\n"
           "  --threads N            worker threads (default: all cores)\n"
           "  --tune-truth FILE      held-out ground truth to choose the final threshold on\n"
           "  --tune-frames FILE     its fully annotated frames\n"
           "  --tune-fppi F          false positives per image at the threshold (default 0.1)\n"
           "  --threshold T          final raw-score threshold without a tuning set (default 0)\n"
           "  --rejection R          highest raw running score at which a window is dropped early (default -20)\n"
           "  --rejection-margin M   early rejection this far below every training positive (default 2)\n"
           "  --mining-threshold M   cascade threshold while mining hard negatives (default -1)\n"
           "  --help                 this text\n";
}

TrainCommandLine parse_train_command_line(const std::vector<std::string>& args) {
    TrainCommandLine result;
    TrainingOptions& o = result.options;
    o.thread_count = hardware_threads();
    auto fail = [&](const std::string& message) {
        result.request = TrainRequest::error;
        result.error = message;
        return result;
    };
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool has_value = false;
        if (name == "--help" || name == "-h") {
            result.request = TrainRequest::help;
            return result;
        }
        if (name.rfind("--", 0) != 0) {
            positional.push_back(name);
            continue;
        }
        const size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            has_value = true;
        } else if (i + 1 < args.size()) {
            value = args[++i];
            has_value = true;
        }
        if (!has_value) return fail(name + " needs a value");
        long long count = 0;
        double number = 0.0;
        if (name == "--output") {
            o.output_path = value;
        } else if (name == "--frames") {
            o.frames_path = value;
        } else if (name == "--negatives") {
            o.background_folders.push_back(value);
        } else if (name == "--seed") {
            if (!parse_count(value, 0, std::numeric_limits<long long>::max(), count)) {
                return fail("--seed needs a whole number >= 0, not \"" + value + "\"");
            }
            o.seed = static_cast<uint64_t>(count);
        } else if (name == "--rounds") {
            if (!parse_rounds(value, o.rounds)) {
                return fail("--rounds needs tree counts like 32,128,512,2048, not \"" + value + "\"");
            }
        } else if (name == "--max-negatives" || name == "--random-negatives") {
            if (!parse_count(value, 1, 100000000, count)) {
                return fail(name + " needs a whole number from 1 to 100000000, not \"" + value + "\"");
            }
            (name == "--max-negatives" ? o.max_negatives : o.random_negatives) = static_cast<size_t>(count);
        } else if (name == "--shifted-negatives") {
            if (!parse_count(value, 0, 1000, count)) {
                return fail(name + " needs a whole number from 0 to 1000, not \"" + value + "\"");
            }
            o.shifted_negatives_per_person = static_cast<size_t>(count);
        } else if (name == "--threads") {
            if (!parse_count(value, 1, 1024, count)) {
                return fail("--threads needs a whole number from 1 to 1024, not \"" + value + "\"");
            }
            o.thread_count = static_cast<int32_t>(count);
        } else if (name == "--tune-truth") {
            o.tuning_truth_path = value;
        } else if (name == "--tune-frames") {
            o.tuning_frames_path = value;
        } else if (name == "--tune-fppi" || name == "--threshold" || name == "--rejection" ||
                   name == "--mining-threshold" || name == "--rejection-margin" || name == "--leaf-limit") {
            const bool positive = name == "--tune-fppi" || name == "--leaf-limit";
            if (!parse_number(value, number) || (positive && number <= 0.0)) {
                return fail(name + " needs a number" + (positive ? " above 0" : "") + ", not \"" + value + "\"");
            }
            if (name == "--leaf-limit") o.leaf_limit = number;
            if (name == "--tune-fppi") o.tuning_fppi = number;
            if (name == "--threshold") o.threshold = static_cast<float>(number);
            if (name == "--rejection") o.rejection_level = static_cast<float>(number);
            if (name == "--mining-threshold") o.mining_threshold = static_cast<float>(number);
            if (name == "--rejection-margin") o.rejection_margin = number;
        } else {
            return fail("unknown option " + name);
        }
    }
    if (positional.size() != 1) return fail("give exactly one ground-truth file");
    if (o.output_path.empty()) return fail("--output is required");
    if (!o.tuning_frames_path.empty() && o.tuning_truth_path.empty()) {
        return fail("--tune-frames needs --tune-truth");
    }
    o.truth_path = positional[0];
    result.request = TrainRequest::run;
    return result;
}

}  // namespace zelnor
