/*
 * Writes an output file beside its target and renames it over the target once it is complete. The
 * constructor opens the folder and creates the file, and later steps work relative to that
 * folder's descriptor. commit() and publish_copy() share link_into_place(), which first gives an
 * unnamed file a hidden name, because linking cannot replace an existing file while renaming can.
 * Hidden names are registered with the interrupt code while they exist, and a slot of -1 means
 * that none is registered. An fd_ of -1 means that nothing is pending, and commit() and discard()
 * then change nothing.
 */
#include "tools/pending_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/interrupt.h"

namespace zelnor {

namespace {

// Mode of every new file; the kernel takes the umask off.
constexpr mode_t kNewFileMode = 0666;
constexpr int kNameAttempts = 100;

// A hidden name next to the final one that no file of the folder has yet
// (checked by the caller's exclusive creation).
std::string hidden_name(const std::string& final_name) {
    static std::mt19937_64 random{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = "." + final_name + ".";
    // sizeof counts the closing zero byte, so one is taken off to draw from the 62 characters
    // alone.
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// A new file in the folder, open for reading and writing: unnamed where the
// file system can, else under a fresh hidden name (left in temp_name).
int create_in_folder(int folder_fd, const std::string& final_name, std::string& temp_name) {
    temp_name.clear();
    // Without O_EXCL an unnamed file may still be linked into a folder later, which link_unnamed()
    // relies on.
    const int unnamed = ::openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
    if (unnamed >= 0) return unnamed;
    // Only a file system without unnamed files falls back to a name.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = hidden_name(final_name);
        const int fd = ::openat(folder_fd, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, kNewFileMode);
        if (fd >= 0) {
            temp_name = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives an unnamed file a fresh hidden name in the folder.
bool link_unnamed(int fd, int folder_fd, const std::string& final_name, std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = hidden_name(final_name);
        // /proc/self/fd/N is a symbolic link, so it has to be followed to link the file behind it.
        // A name taken meanwhile gives EEXIST and leads to another draw.
        if (::linkat(AT_FDCWD, fd_path(fd).c_str(), folder_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        // Without /proc the descriptor itself (which needs more privilege).
        if (errno == ENOENT && ::linkat(fd, "", folder_fd, name.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Copies the first `size` bytes of one file to another.
bool copy_bytes(int from, int to, off_t size) {
    off_t offset = 0;
    while (offset < size) {
        // The kernel advances offset itself, while the output grows at its own file position. The
        // fallback below moves the same two positions, so the loop can go on after either way of
        // copying.
        const ssize_t copied = ::copy_file_range(from, &offset, to, nullptr, static_cast<size_t>(size - offset), 0);
        if (copied > 0) continue;
        if (copied == 0) return false;
        // On these errors one buffer is copied by hand, then the loop tries the kernel's copy
        // again.
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
        char buffer[65536];
        const ssize_t got = ::pread(from, buffer, sizeof buffer, offset);
        if (got <= 0) return false;
        // write() may take fewer bytes than offered, so the rest is offered again.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) return false;
            done += put;
        }
        offset += got;
    }
    return true;
}

}  // namespace

PendingFile::PendingFile(std::string final_path) : final_path_(std::move(final_path)) {
    const std::filesystem::path target(final_path_);
    final_name_ = target.filename().string();
    folder_ = target.parent_path().string();
    // A bare name such as "out.png" has no parent path, and an empty string cannot be opened as a
    // folder.
    if (folder_.empty()) folder_ = ".";
    folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    fd_ = create_in_folder(folder_fd_, final_name_, temp_name_);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    if (!temp_name_.empty()) slot_ = register_pending_file(folder_ + "/" + temp_name_);
}

PendingFile::~PendingFile() {
    // discard() removes the hidden name through folder_fd_, so the folder is closed after it.
    discard();
    if (folder_fd_ >= 0) ::close(folder_fd_);
}

std::string PendingFile::descriptor_path() const { return fd_path(fd_); }

bool PendingFile::link_into_place(int fd, const std::string& named_temp) {
    std::string name = named_temp;
    int slot = -1;
    if (name.empty()) {
        if (!link_unnamed(fd, folder_fd_, final_name_, name)) {
            error_ = std::strerror(errno);
            return false;
        }
        slot = register_pending_file(folder_ + "/" + name);
    }
    // Renaming within one folder swaps the old file for the new one in a single step, so a reader
    // finds one or the other.
    const bool renamed = ::renameat(folder_fd_, name.c_str(), folder_fd_, final_name_.c_str()) == 0;
    if (!renamed) {
        error_ = std::strerror(errno);
        ::unlinkat(folder_fd_, name.c_str(), 0);
    }
    unregister_pending_file(slot);
    return renamed;
}

bool PendingFile::publish_copy() {
    if (fd_ < 0) return false;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    std::string copy_name;
    // Putting the pending file itself in place would let later writes reach the published file, so
    // the bytes go to a second file.
    const int copy = create_in_folder(folder_fd_, final_name_, copy_name);
    if (copy < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    const int slot = copy_name.empty() ? -1 : register_pending_file(folder_ + "/" + copy_name);
    bool ok = copy_bytes(fd_, copy, info.st_size);
    if (!ok) {
        error_ = std::strerror(errno);
        if (!copy_name.empty()) ::unlinkat(folder_fd_, copy_name.c_str(), 0);
    }
    ok = ok && link_into_place(copy, copy_name);
    unregister_pending_file(slot);
    ::close(copy);
    return ok;
}

bool PendingFile::commit() {
    if (fd_ < 0) return false;
    if (!link_into_place(fd_, temp_name_)) {
        temp_name_.clear();  // removed by link_into_place
        discard();
        return false;
    }
    temp_name_.clear();
    unregister_pending_file(slot_);
    slot_ = -1;
    ::close(fd_);
    fd_ = -1;
    return true;
}

void PendingFile::discard() {
    if (fd_ < 0) return;
    if (!temp_name_.empty()) ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
    temp_name_.clear();
    unregister_pending_file(slot_);
    slot_ = -1;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace zelnor
