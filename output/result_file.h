#pragma once
// The result file "QORV_PD.txt": one comma-separated line per box, five
// fields for a still image (left,top,width,height,score) and six for a
// video frame (frame number first). The score has seven significant digits
// (general format); every line is flushed as soon as it is written.
#include <cstdio>
#include <string>

#include "detector/detection_box.h"

namespace zelnor {

inline constexpr const char* kResultFileName = "QORV_PD.txt";

// One line without its line end; frame_number < 0 gives the five-field form.
std::string format_result_line(const DetectionBox& box, int frame_number = -1);

// Owns one open result file. Opening creates the file or cuts it to zero
// length; a writer that failed to open drops every line (is_open() false).
class ResultFileWriter {
public:
    explicit ResultFileWriter(const std::string& path);
    // Writes through an open descriptor (a duplicate of it; the caller keeps
    // its own), from the descriptor's current offset.
    explicit ResultFileWriter(int fd);
    ResultFileWriter(const ResultFileWriter&) = delete;
    ResultFileWriter& operator=(const ResultFileWriter&) = delete;
    ~ResultFileWriter();

    bool is_open() const { return file_ != nullptr; }
    // Writes and flushes one line; returns false when it could not be written.
    bool write(const DetectionBox& box, int frame_number = -1);
    // Closes the file; returns false when anything written was lost.
    bool close();

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace zelnor
