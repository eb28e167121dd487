#pragma once
// One output file written in full before it replaces the old one.
//
// A PendingFile opens its folder once and creates the new file in it as an
// unnamed file (O_TMPFILE) where the file system offers that, else under a
// fresh hidden name (".<name>.XXXXXX"). Everything is written through the
// descriptor that created the file (fd(), or descriptor_path() for a
// library that insists on a path): the file is never reopened by a name that
// someone else could swap for a link meanwhile. commit() gives it its final
// name, relative to the folder's descriptor; until then the old file, if
// any, stays as it was, and an unnamed file leaves nothing behind even when
// the process is killed. Destruction without commit() removes a named
// temporary file, and so does a second Ctrl-C while it exists (see
// tools/interrupt.h). New files get the mode a plainly created file has
// (0666 less the umask).
#include <string>

namespace zelnor {

class PendingFile {
public:
    explicit PendingFile(std::string final_path);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    // False (with the system's reason in error()) when the file could not be
    // created.
    bool is_open() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    const std::string& final_path() const { return final_path_; }
    // The descriptor to write through (read and write; owned here).
    int fd() const { return fd_; }
    // "/proc/self/fd/N": the same file, for libraries that open by path.
    std::string descriptor_path() const;

    // Puts a copy of what was written so far in place at the final path
    // (the file itself stays pending); false with the reason in error().
    bool publish_copy();
    // Replaces the final path by the written file; false (with the reason
    // in error()) when that failed, in which case the file is removed.
    bool commit();
    // Removes the file; the final path keeps what it held.
    void discard();

private:
    bool link_into_place(int fd, const std::string& named_temp);

    std::string final_path_;
    std::string final_name_;
    std::string folder_;
    std::string temp_name_;  // "" for an unnamed file
    std::string error_;
    int folder_fd_ = -1;
    int fd_ = -1;
    int slot_ = -1;
};

}  // namespace zelnor
