/*
 * Tests a folder by creating a file in it, since permission bits alone do not prove that a write
 * will work. The path is examined first, so that a missing folder and a non-folder get their own
 * reasons.
 */
#include "tools/output_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/output_naming.h"

namespace zelnor {

bool check_output_folder(const std::string& folder, std::string& problem) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        problem = "not a folder";
        return false;
    }
    // An unnamed file, where the file system has them, leaves nothing behind
    // whatever happens to the process.
    const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        ::close(unnamed);
        return true;
    }
    // These three codes can mean that unnamed files are not supported here, so the named probe is
    // tried. Others, such as EACCES or EROFS, are final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        problem = std::strerror(errno);
        return false;
    }
    const std::string pattern = path_in_folder(folder, ".zelnor-detect-probe-XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp replaces the X characters in place, so it needs this writable, terminated copy,
    // which afterwards holds the name to unlink.
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(name.data());
    return true;
}

}  // namespace zelnor
