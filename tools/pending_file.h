#pragma once
// One output file written in full before it replaces the old one.
//
// A PendingFile creates a fresh temporary file next to the final path
// (".<name>.XXXXXX<extension>", same folder so that the rename stays on one
// file system, same extension so that the image and video writers pick the
// same format). The caller writes temp_path(); commit() renames it over the
// final path, and until then the old file, if any, stays as it was.
// Destruction without commit() removes the temporary file, and so does a
// second Ctrl-C while it exists (see tools/interrupt.h).
#include <string>

namespace zelnor {

class PendingFile {
public:
    explicit PendingFile(std::string final_path);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // False (with the system's reason in error()) when the temporary file
    // could not be created.
    bool is_open() const { return !temp_path_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& temp_path() const { return temp_path_; }
    const std::string& final_path() const { return final_path_; }

    // Replaces the final path by the written file; false (with the reason
    // in error()) when the rename failed, in which case the temporary file
    // is removed.
    bool commit();
    // Removes the temporary file; the final path keeps what it held.
    void discard();

private:
    std::string final_path_;
    std::string temp_path_;
    std::string error_;
    int slot_ = -1;
};

}  // namespace zelnor
