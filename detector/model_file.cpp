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

#include "detector/model_reader.h"
#include "detector/pedestrian_detector.h"

namespace zelnor {

namespace {

void report_load(std::FILE* stream, const char* line) {
    if (stream == nullptr) return;
    std::fputs(line, stream);
    std::fflush(stream);
}

void report_refusal(const char* path, const std::string& why) {
    std::fprintf(stderr, "model file \"%s\" refused: %s\n", path, why.c_str());
    std::fflush(stderr);
}

constexpr const char* kNotLoaded = "detector can not be loaded!\n";

// Opens path for reading only when it is a regular file: a device such as
// /dev/zero would never end and a pipe would block. Opening does not block
// (O_NONBLOCK), so a pipe is refused instead of waited for.
std::FILE* open_regular_file(const char* path, std::string& why) {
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

}  // namespace

bool PedestrianDetector::load_model(const char* path) {
    std::string error;
    std::FILE* file = path != nullptr ? open_regular_file(path, error) : nullptr;
    if (file == nullptr) {
        if (path != nullptr) report_refusal(path, error);
        report_load(load_report_stream, kNotLoaded);
        return false;
    }
    ModelData model;
    const bool well_formed = read_model(file, shrink, model, error);
    std::fclose(file);
    // read_model accepts only models with at least one tree and arrays as
    // long as their counts, which is all install_model asks for.
    if (!well_formed || !install_model(model)) {
        report_refusal(path, error);
        report_load(load_report_stream, kNotLoaded);
        return false;
    }
    report_load(load_report_stream, "detector has been loaded successfully!\n");
    return true;
}

}  // namespace zelnor
