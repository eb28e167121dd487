#include "output/result_file.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace zelnor {

std::string format_result_line(const DetectionBox& box, int frame_number) {
    char line[160];
    if (frame_number < 0) {
        std::snprintf(line, sizeof line, "%d,%d,%d,%d,%.7g", box.left, box.top, box.width,
                      box.height, box.score);
    } else {
        std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d,%.7g", frame_number, box.left, box.top,
                      box.width, box.height, box.score);
    }
    return line;
}

ResultFileWriter::ResultFileWriter(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}

ResultFileWriter::ResultFileWriter(int fd) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return;
    file_ = ::fdopen(own, "w");
    if (file_ == nullptr) ::close(own);
}

ResultFileWriter::~ResultFileWriter() { close(); }

bool ResultFileWriter::write(const DetectionBox& box, int frame_number) {
    if (file_ == nullptr) return false;
    const std::string line = format_result_line(box, frame_number) + "\n";
    // Flushing here makes a failure that buffering would hide show up in this call.
    const bool ok = std::fputs(line.c_str(), file_) >= 0 && std::fflush(file_) == 0;
    // A later successful write does not clear an earlier failure.
    failed_ = failed_ || !ok;
    return ok;
}

bool ResultFileWriter::close() {
    // A repeated call, such as the destructor's after an explicit close, only reports the
    // remembered result.
    if (file_ == nullptr) return !failed_;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    failed_ = failed_ || !ok;
    return !failed_;
}

}  // namespace zelnor
