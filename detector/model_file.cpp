// Reading of the model file: whitespace-separated decimal numbers in a fixed
// order (window size, channel counts, exponents, the feature term tables,
// then the trees). Every number is checked as it is read and the whole
// model is checked before anything is stored, so a refused file leaves the
// detector exactly as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "detector/model_reader.h"
#include "detector/model_run_settings.h"
#include "detector/pedestrian_detector.h"

namespace zelnor {

namespace {

void report_load(std::FILE* stream, const char* line) {
    if (stream == nullptr) return;
    std::fputs(line, stream);
    std::fflush(stream);
}

[[noreturn]] void refuse(const char* path, const std::string& why) {
    throw Error(ErrorKind::model_refused, std::string("model file \"") + path + "\" refused: " + why);
}

constexpr const char* kNotLoaded = kModelNotLoadedLine;
constexpr const char* kLoaded = kModelLoadedLine;

}  // namespace

// Opening does not block (O_NONBLOCK), so a pipe is refused instead of
// waited for.
std::FILE* open_model_file(const char* path, std::string& why) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("it cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? "it is a folder, not a regular file"
                                    : "it is not a regular file (a device, pipe or socket)";
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "r");
    if (file == nullptr) {
        why = std::string("it cannot be opened: ") + std::strerror(errno);
        ::close(fd);
    }
    return file;
}

void PedestrianDetector::install_model_file(const char* path) {
    if (path == nullptr) throw Error(ErrorKind::model_refused, "no model file given");
    if (shrink < 1) refuse(path, "the detector's shrink is " + std::to_string(shrink) + "; it must be at least 1");
    std::string error;
    std::FILE* file = open_model_file(path, error);
    if (file == nullptr) refuse(path, error);
    ModelData model;
    // Of the run settings the façade takes the box mapping only: a model of
    // a larger window reports its own boxes, every other setting is the
    // caller's (a plain model file has none).
    ModelRunSettings run;
    const bool well_formed = read_model(file, shrink, model, error) && read_run_settings(file, run, error);
    std::fclose(file);
    model.box_scale = run.box_scale;
    // read_model accepts only models with at least one tree and arrays as
    // long as their counts, which is all install_model asks for.
    if (!well_formed || !install_model(model)) refuse(path, error);
}

void PedestrianDetector::load_model_or_throw(const char* path) {
    try {
        install_model_file(path);
    } catch (const Error&) {
        report_load(load_report_stream, kNotLoaded);
        throw;
    }
    report_load(load_report_stream, kLoaded);
}

bool PedestrianDetector::load_model(const char* path) {
    try {
        install_model_file(path);
    } catch (const Error& e) {
        if (path != nullptr) {
            std::fprintf(stderr, "%s\n", e.what());
            std::fflush(stderr);
        }
        report_load(load_report_stream, kNotLoaded);
        return false;
    }
    report_load(load_report_stream, kLoaded);
    return true;
}

}  // namespace zelnor
