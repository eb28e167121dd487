#pragma once
// The result file of one dialog run: created (or emptied) when the run
// starts and written line by line, flushed after each, as ResultFileWriter
// does. A dialog has no console, so the first failure of a run, the file
// not being created or a line not being written, is shown once in a message
// box with the path and the system's reason; the run itself goes on.
#include <string>

#include "detector/detection_box.h"
#include "output/result_file.h"

class RunResultFile {
public:
    explicit RunResultFile(const std::string& path);
    RunResultFile(const RunResultFile&) = delete;
    RunResultFile& operator=(const RunResultFile&) = delete;

    // Shows the message box when the file could not be created.
    void ReportIfNotCreated();
    // Writes one line (frame_number < 0: the five-field still-image form).
    void Write(const zelnor::DetectionBox& box, int frame_number = -1);

private:
    void Report(const std::string& what, int error_number, const char* consequence);

    std::string m_strPath;
    int m_nOpenError = 0;
    zelnor::ResultFileWriter m_writer;
    bool m_bReported = false;
};
