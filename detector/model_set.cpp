/*
 * Builds an immutable ModelSet from one model file or from a text file naming several, and
 * converts thresholds between the set's common scale and a model's own scores. load() looks at the
 * start of the file to choose the way: a model file goes through of(), a set file through
 * read_set_file() and parse_model_set(), after which each entry's model is loaded. Both ways end
 * in from_members(), which checks the members before the set exists.
 */
#include "detector/model_set.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <sstream>

#include "base/error.h"

namespace zelnor {

namespace {

// A set file is a few short lines; a longer one is not a set file.
constexpr size_t kMostSetFileBytes = 1 << 16;

[[noreturn]] void refuse_set(const std::string& name, const std::string& why) {
    throw Error(ErrorKind::model_refused, "model set \"" + name + "\" refused: " + why);
}

// A carriage return counts as blank, so files with CRLF line ends read like those with LF. Text of
// blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The text of a file whose first bytes were read as a set header, or Error
// (model_refused).
std::string read_set_file(std::FILE* file, const std::string& path) {
    std::string text;
    char chunk[4096];
    size_t got = 0;
    // At exactly the limit one more read is made: it either finds the end, and the file is
    // accepted, or makes the text too long, and it is refused below.
    while (text.size() <= kMostSetFileBytes && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose(), which may change errno. The file is closed here, so the caller must
    // not use it again.
    const int error_number = errno;
    std::fclose(file);
    if (failed) refuse_set(path, std::string("it cannot be read: ") + std::strerror(error_number));
    if (text.size() > kMostSetFileBytes) refuse_set(path, "it is longer than a set file can be (64 KiB)");
    return text;
}

}  // namespace

bool is_model_set_text(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string content = trimmed(line);
        // The first line that is not blank decides, so a '#' line above the header makes the text
        // something other than a set.
        if (!content.empty()) return content == kModelSetHeader;
    }
    return false;
}

std::vector<ModelSetEntry> parse_model_set(const std::string& text, const std::string& name) {
    if (!is_model_set_text(text)) refuse_set(name, std::string("its first line is not \"") + kModelSetHeader + "\"");
    // strtod() below stops at a NUL and would take the characters before it for the whole scale.
    if (text.find('\0') != std::string::npos) refuse_set(name, "it holds a NUL byte");
    std::istringstream lines(text);
    std::string line;
    std::vector<ModelSetEntry> entries;
    bool header = true;
    bool scaled = false;  // the last model already has its scale
    for (int32_t number = 1; std::getline(lines, line); ++number) {
        const std::string content = trimmed(line);
        if (content.empty() || content.front() == '#') continue;
        // is_model_set_text() has already matched this line, so it is passed over without a second
        // look.
        if (header) {
            header = false;
            continue;
        }
        const std::string where = "line " + std::to_string(number) + " (\"" + content + "\"): ";
        const size_t space = content.find_first_of(" \t");
        const std::string key = content.substr(0, space);
        // The value is the whole rest of the line, so a path may contain spaces: "model tall
        // people.txt" names "tall people.txt".
        const std::string value = space == std::string::npos ? std::string() : trimmed(content.substr(space));
        if (key == "model") {
            if (value.empty()) refuse_set(name, where + "model needs the path of a model file");
            if (entries.size() == kMostSetModels) {
                refuse_set(name, where + "a set holds at most " + std::to_string(kMostSetModels) + " models");
            }
            entries.push_back({value, 1.0});
            // Each model line opens the way for one score-scale of its own.
            scaled = false;
        } else if (key == "score-scale") {
            if (entries.empty()) refuse_set(name, where + "score-scale comes after the model it scales");
            if (scaled) refuse_set(name, where + "the model before it already has a score-scale");
            char* end = nullptr;
            errno = 0;
            const double scale = std::strtod(value.c_str(), &end);
            // An empty value needs its own test: strtod() then leaves end at the terminator, just
            // as after a complete number. "0.9x" stops at the x, and "inf" and "nan" fail
            // isfinite().
            if (value.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(scale) || !(scale > 0.0)) {
                refuse_set(name, where + "score-scale needs a finite number above 0");
            }
            entries.back().score_scale = scale;
            scaled = true;
        } else {
            refuse_set(name, where + "neither \"model PATH\" nor \"score-scale S\"");
        }
    }
    if (entries.empty()) refuse_set(name, "it names no model");
    return entries;
}

bool is_model_set_file(const std::string& path) {
    std::string why;
    std::FILE* file = open_model_file(path.c_str(), why);
    if (file == nullptr) return false;
    char start[256];
    // The header has to lie within these first 256 bytes, leading blank lines included. A failed
    // read gives no bytes and so the answer false.
    const size_t got = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    return is_model_set_text(std::string(start, got));
}

std::string model_set_member_path(const std::string& set_path, const std::string& entry_path) {
    const std::filesystem::path entry(entry_path);
    if (entry.is_absolute()) return entry_path;
    // For the set "sets/people.txt" the entry "tall.txt" is looked for in the folder "sets". A set
    // path without a folder leaves the entry relative to the working directory.
    return (std::filesystem::path(set_path).parent_path() / entry).string();
}

// Public so that make_shared() can reach it. It checks nothing itself; from_members() does that
// before building.
ModelSet::ModelSet(Private, std::vector<Member> members) : members_(std::move(members)) {}

std::shared_ptr<const ModelSet> ModelSet::of(ModelPtr model, const std::string& path) {
    return from_members({{std::move(model), 1.0, path}});
}

std::shared_ptr<const ModelSet> ModelSet::from_members(std::vector<Member> members) {
    // first(), first_ptr() and single() read members_.front() without a test, so an empty set must
    // not come into being.
    if (members.empty()) throw Error(ErrorKind::model_refused, "model set refused: it holds no model");
    if (members.size() > kMostSetModels) {
        throw Error(ErrorKind::model_refused,
                    "model set refused: it holds more than " + std::to_string(kMostSetModels) + " models");
    }
    for (const Member& member : members) {
        if (member.model == nullptr) throw Error(ErrorKind::model_refused, "model set refused: a model is missing");
        // member_threshold() divides by the scale, and a negative one would reverse the order of
        // the scores. The negated comparison refuses NaN as well.
        if (!std::isfinite(member.score_scale) || !(member.score_scale > 0.0)) {
            throw Error(ErrorKind::model_refused, "model set refused: a score scale is not a finite number above 0");
        }
    }
    try {
        return std::make_shared<const ModelSet>(Private{}, std::move(members));
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::out_of_memory, kOutOfMemoryMessage);
    }
}

std::shared_ptr<const ModelSet> ModelSet::load(const std::string& path) {
    // A set file starts with its header; anything else is read as a model,
    // which also refuses a file that cannot be opened.
    if (!is_model_set_file(path)) return of(Model::load(path), path);
    std::string why;
    // Opened a second time, since is_model_set_file() closed its own handle. The file may have
    // changed in between, so opening can still fail and the parser checks the header again.
    std::FILE* file = open_model_file(path.c_str(), why);
    if (file == nullptr) throw Error(ErrorKind::model_refused, "model file \"" + path + "\" refused: " + why);
    const std::vector<ModelSetEntry> entries = parse_model_set(read_set_file(file, path), path);
    std::vector<Member> members;
    for (const ModelSetEntry& entry : entries) {
        const std::string member_path = model_set_member_path(path, entry.path);
        try {
            members.push_back({Model::load(member_path), entry.score_scale, member_path});
        } catch (const Error& e) {
            // A refused member is reported under the set's name with its own reason inside; errors
            // of other kinds, such as out_of_memory, pass through unchanged.
            if (e.kind() != ErrorKind::model_refused) throw;
            refuse_set(path, e.what());
        }
    }
    return from_members(std::move(members));
}

// Ranges of -21 to 0 at scale 1 and -20 to 2 at scale 0.9 become -21 to 0 and -18 to 1.8, which
// meet in -18 to 0. Ranges touching at a single value still count as meeting.
std::optional<ThresholdRange> ModelSet::threshold_range() const {
    std::optional<ThresholdRange> common;
    for (const Member& member : members_) {
        const std::optional<ThresholdRange>& own = member.model->run_settings().threshold_range;
        if (!own) return std::nullopt;
        const auto low = static_cast<float>(own->low * member.score_scale);
        const auto high = static_cast<float>(own->high * member.score_scale);
        if (!common) {
            common = ThresholdRange{low, high};
        } else {
            common->low = std::max(common->low, low);
            common->high = std::min(common->high, high);
        }
    }
    if (common && !(common->low <= common->high)) return std::nullopt;
    return common;
}

float member_threshold(double threshold, double score_scale) {
    if (score_scale == 1.0) return static_cast<float>(threshold);
    // A relative margin far above the rounding of the division and of the
    // later product, and an absolute one for a threshold near 0.
    const double own = threshold / score_scale;
    // For threshold -9 and scale 0.9, own is -10 and the margin 11 * 1e-5, giving -10.00011. For
    // threshold 0 the 1.0 alone leaves a margin of 0.00001.
    const double below = own - (std::fabs(own) + 1.0) * 1e-5;
    // Both limits come before the cast, because converting a double beyond float's range is
    // undefined. The negated form also catches NaN, which ends as -FLT_MAX.
    if (!(below > -FLT_MAX)) return -FLT_MAX;
    if (!(below < FLT_MAX)) return FLT_MAX;
    auto rounded = static_cast<float>(below);
    // The cast rounds to the nearest float, which may lie above below; one step down restores the
    // bound.
    if (static_cast<double>(rounded) > below) rounded = std::nextafter(rounded, -INFINITY);
    return rounded;
}

std::string check_options(const DetectOptions& options, const ModelSet& set) {
    for (const ModelSet::Member& member : set.members()) {
        std::string problem = options.check(*member.model);
        if (!problem.empty()) return problem;
    }
    return {};
}

}  // namespace zelnor
