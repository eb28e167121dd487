/*
 * Builds a detector from a model file, a model set file or texts already in memory, and runs
 * detection with it. The loading functions all end in the constructor, handing it model texts with
 * their paths and score scales; it parses them into one model set and checks a given padding
 * against every model. Library errors of kind model_refused become ModelRefused on the way, while
 * other kinds pass through unchanged. The padding is fixed at construction and applies to every
 * later detection.
 */
#include "python/python_detector.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include <opencv2/core.hpp>

#include "base/error.h"
#include "detector/model_reader.h"

namespace zelnor_python {

namespace {

// The whole file, opened as the model loader opens one (only a regular
// file), or ModelRefused with the loader's reason, or ModelUnreadable when
// reading fails.
std::string file_text(const std::string& path) {
    std::string why;
    // The smart pointer closes the file on every way out, including the throws below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(zelnor::open_model_file(path.c_str(), why), &std::fclose);
    if (!file) throw ModelRefused("model file \"" + path + "\" refused: " + why);
    std::string text;
    char buffer[1 << 16];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, count);
    // fread comes back with 0 both at the end of the file and on an error, so ferror has to tell
    // them apart. EIO stands in when errno is 0, so the exception carries a real error number.
    if (std::ferror(file.get())) throw ModelUnreadable(path, errno != 0 ? errno : EIO);
    return text;
}

std::vector<zelnor::ModelSetEntry> set_entries(const std::string& set_text, const std::string& set_path) {
    try {
        return zelnor::parse_model_set(set_text, set_path);
    } catch (const zelnor::Error& refused) {
        // The bare throw passes other kinds on as they are, so only a refusal of the set's content
        // is reported as one.
        if (refused.kind() != zelnor::ErrorKind::model_refused) throw;
        throw ModelRefused(refused.what());
    }
}

// A set's refusal of one of its models, as the library's set loader words
// it, naming the model also where the model's own reason does not.
[[noreturn]] void refuse_member(const std::string& set_path, const std::string& member_path, std::string why) {
    // For member m, the reason "model refused: bad tree" becomes "model file "m" refused: bad
    // tree" before the set's own prefix goes in front; a reason with another start is kept whole.
    const std::string unnamed = "model refused: ";
    if (why.compare(0, unnamed.size(), unnamed) == 0) {
        why = "model file \"" + member_path + "\" refused: " + why.substr(unnamed.size());
    }
    throw ModelRefused("model set \"" + set_path + "\" refused: " + why);
}

// The text of a set's model file, or ModelRefused naming the set.
std::string member_text(const std::string& set_path, const std::string& member_path) {
    try {
        return file_text(member_path);
    } catch (const ModelRefused& refused) {
        refuse_member(set_path, member_path, refused.what());
    } catch (const ModelUnreadable& unreadable) {
        // Within a set, a member that cannot be read counts as a refusal of the set, not as
        // ModelUnreadable. No return follows because refuse_member never returns.
        refuse_member(set_path, member_path,
                      "model file \"" + member_path + "\" refused: it cannot be read: " +
                          std::strerror(unreadable.error_number));
    }
}

std::string padding_text(const zelnor::LevelPadding& padding) {
    return "(" + std::to_string(padding.cells_x) + ", " + std::to_string(padding.cells_y) + ")";
}

}  // namespace

std::unique_ptr<PythonDetector> PythonDetector::load(const std::string& path,
                                                     const std::optional<zelnor::LevelPadding>& padding,
                                                     bool plain) {
    // Checked before the path is touched, so this conflict is reported even when the file does not
    // exist.
    if (plain && padding) {
        throw std::invalid_argument("padding " + padding_text(*padding) +
                                    " cannot be given with plain=True: the plain detector runs its one model "
                                    "without padding");
    }
    // A path that names nothing is the caller's FileNotFoundError.
    std::error_code missing;
    // The error_code overload is used so that a failed lookup does not throw an exception of its
    // own.
    if (!std::filesystem::exists(path, missing)) throw ModelUnreadable(path, ENOENT);
    std::string text = file_text(path);
    // Plain mode asks for zero padding explicitly; an empty optional would instead leave the
    // padding to DetectOptions.
    const std::optional<zelnor::LevelPadding> none_when_plain =
        plain ? std::optional<zelnor::LevelPadding>(zelnor::LevelPadding{0, 0}) : padding;
    // The text may be moved away here because this branch returns; a set still needs it below.
    if (!zelnor::is_model_set_text(text)) return from_model_text(std::move(text), path, none_when_plain);
    const std::vector<zelnor::ModelSetEntry> entries = set_entries(text, path);
    if (plain) {
        // The first model alone, as a model file of its own.
        const std::string first = zelnor::model_set_member_path(path, entries.front().path);
        // The entry's score scale is dropped, since from_model_text uses 1.0, and the detector
        // carries the member's path, not the set's.
        return from_model_text(member_text(path, first), first, none_when_plain);
    }
    // Parallel lists: element i of both belongs to entry i, and the constructor pairs them by
    // index.
    std::vector<ModelFile> files;
    std::vector<double> scales;
    for (const zelnor::ModelSetEntry& entry : entries) {
        const std::string member_path = zelnor::model_set_member_path(path, entry.path);
        files.push_back({member_path, member_text(path, member_path)});
        scales.push_back(entry.score_scale);
    }
    return std::make_unique<PythonDetector>(path, std::move(text), std::move(files), std::move(scales), padding);
}

std::unique_ptr<PythonDetector> PythonDetector::from_model_text(std::string text, const std::string& path,
                                                                const std::optional<zelnor::LevelPadding>& padding) {
    std::vector<ModelFile> files;
    files.push_back({path, std::move(text)});
    // The empty set text tells the constructor that this is a single model, which decides how a
    // refusal is worded.
    return std::make_unique<PythonDetector>(path, std::string(), std::move(files), std::vector<double>{1.0}, padding);
}

std::unique_ptr<PythonDetector> PythonDetector::from_set_text(std::string set_text, const std::string& set_path,
                                                              const std::vector<std::string>& member_texts,
                                                              const std::optional<zelnor::LevelPadding>& padding) {
    const std::vector<zelnor::ModelSetEntry> entries = set_entries(set_text, set_path);
    // The loop below indexes member_texts by entry, so the counts must agree first.
    if (entries.size() != member_texts.size()) {
        throw ModelRefused("model set \"" + set_path + "\" refused: it names " + std::to_string(entries.size()) +
                           " models, not the " + std::to_string(member_texts.size()) + " given");
    }
    std::vector<ModelFile> files;
    std::vector<double> scales;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The path only names the model in messages and records; its text comes from the caller
        // and no file is opened.
        files.push_back({zelnor::model_set_member_path(set_path, entries[i].path), member_texts[i]});
        scales.push_back(entries[i].score_scale);
    }
    return std::make_unique<PythonDetector>(set_path, std::move(set_text), std::move(files), std::move(scales),
                                            padding);
}

// The parameters are moved into the fields first, so the body must read model_path_, set_text_ and
// model_files_, not the emptied arguments. Each model is parsed under its own handler so that a
// refusal can name the member at fault.
PythonDetector::PythonDetector(std::string model_path, std::string set_text, std::vector<ModelFile> model_files,
                               std::vector<double> score_scales, const std::optional<zelnor::LevelPadding>& padding)
    : model_path_(std::move(model_path)),
      set_text_(std::move(set_text)),
      model_files_(std::move(model_files)),
      padding_(padding) {
    std::vector<zelnor::ModelSet::Member> members;
    try {
        for (size_t i = 0; i < model_files_.size(); ++i) {
            try {
                members.push_back({zelnor::Model::from_file_text(model_files_[i].text, model_files_[i].path),
                                   score_scales.at(i), model_files_[i].path});
            } catch (const zelnor::Error& refused) {
                // A single model's refusal is rethrown to the outer handler, which keeps its
                // wording; a set's goes through refuse_member to name both set and model.
                if (refused.kind() != zelnor::ErrorKind::model_refused || set_text_.empty()) throw;
                refuse_member(model_path_, model_files_[i].path, refused.what());
            }
        }
        set_ = zelnor::ModelSet::from_members(std::move(members));
    } catch (const zelnor::Error& refused) {
        if (refused.kind() != zelnor::ErrorKind::model_refused) throw;
        throw ModelRefused(refused.what());
    }
    // A given padding must fit every model's window; the reason names the
    // model it does not fit when there are several.
    zelnor::DetectOptions options;
    options.padding = padding_;
    // Without a given padding the condition is false at once and nothing is checked. Index i is
    // taken to mean the same model in the set's members as in model_files_.
    for (size_t i = 0; padding_ && i < model_files_.size(); ++i) {
        const std::string problem = options.check(*set_->members()[i].model);
        if (problem.empty()) continue;
        throw std::invalid_argument(model_files_.size() == 1 ? problem
                                                             : "model \"" + model_files_[i].path + "\": " + problem);
    }
}

// Gives one padding per model, in the set's order, resolved from the same stored padding that
// detect uses.
std::vector<zelnor::LevelPadding> PythonDetector::paddings_in_use() const {
    std::vector<zelnor::LevelPadding> paddings;
    zelnor::DetectOptions options;
    options.padding = padding_;
    for (const zelnor::ModelSet::Member& member : set_->members()) paddings.push_back(options.padding_for(*member.model));
    return paddings;
}

// The options are a copy, so overwriting their padding leaves the caller's untouched; a padding
// passed in here is ignored in favour of the one checked at construction.
std::vector<zelnor::DetectionBox> PythonDetector::detect(const cv::Mat& frame, zelnor::DetectOptions options) const {
    options.padding = padding_;
    return zelnor::detect(*set_, frame, options);
}

}  // namespace zelnor_python
