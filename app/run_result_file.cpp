/*
 * Lets a detection run continue when its output fails. The constructor keeps the open error until
 * ReportIfNotCreated shows it, Write passes boxes to the writer, and both send failures through
 * Report, whose flag allows one message per object.
 */
#include "app/run_result_file.h"

#include <cerrno>
#include <cstring>

#include "platform/modal_services.h"

RunResultFile::RunResultFile(const std::string& path) : m_strPath(path), m_writer(path) {
    // Read at once, before a later call can overwrite errno.
    m_nOpenError = m_writer.is_open() ? 0 : errno;
}

void RunResultFile::ReportIfNotCreated() {
    if (!m_writer.is_open()) {
        Report("The result file " + m_strPath + " cannot be created", m_nOpenError,
               "the boxes of this run are not saved.");
    }
}

void RunResultFile::Write(const zelnor::DetectionBox& box, int frame_number) {
    if (!m_writer.is_open()) return;  // reported when the run started
    // Cleared so that a failed write is not explained by an older error.
    errno = 0;
    if (!m_writer.write(box, frame_number)) {
        Report("A line of the result file " + m_strPath + " cannot be written", errno,
               "the file lacks boxes of this run.");
    }
}

void RunResultFile::Report(const std::string& what, int error_number, const char* consequence) {
    if (m_bReported) return;
    m_bReported = true;
    const std::string reason = error_number != 0 ? std::strerror(error_number) : "unknown error";
    const std::string text = what + " (" + reason + "); " + consequence;
    AfxMessageBox(text.c_str(), MB_OK);
}
