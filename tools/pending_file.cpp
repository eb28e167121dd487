/*
 * Lets a result be written under a temporary name and appear under its final name only on commit.
 * A non-empty temp_path_ means a file is pending; commit and discard both clear it, so the
 * destructor does nothing after either.
 */
#include "tools/pending_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/interrupt.h"

namespace zelnor {

namespace {

// The permissions a new file gets from the process's umask (mkstemp
// itself creates 0600).
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

PendingFile::PendingFile(std::string final_path) : final_path_(std::move(final_path)) {
    const std::filesystem::path target(final_path_);
    const std::string extension = target.extension().string();
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX" + extension)).string();
    // The suffix length tells mkstemps where the X characters end: out/a.txt uses the pattern
    // out/.a.txt.XXXXXX.txt.
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    ::fchmod(fd, new_file_mode());
    ::close(fd);
    temp_path_ = pattern;
    // The slot may be -1 when none is free; the file still works, and unregistering -1 has no
    // effect.
    slot_ = register_pending_file(temp_path_);
}

PendingFile::~PendingFile() { discard(); }

bool PendingFile::commit() {
    if (temp_path_.empty()) return false;
    // Both names lie in the same folder, so the rename stays within one directory and replaces an
    // existing target in one step.
    if (std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
        error_ = std::strerror(errno);
        discard();
        return false;
    }
    unregister_pending_file(slot_);
    slot_ = -1;
    temp_path_.clear();
    return true;
}

void PendingFile::discard() {
    if (temp_path_.empty()) return;
    ::unlink(temp_path_.c_str());
    unregister_pending_file(slot_);
    slot_ = -1;
    temp_path_.clear();
}

}  // namespace zelnor
