/*
 * Builds the path strings by which sources are compared, falling back to a less resolved form when
 * the file system reports an error.
 */
#include "eval/source_path.h"

#include <filesystem>
#include <system_error>

namespace zelnor {

namespace fs = std::filesystem;

std::string folder_of(const std::string& file_path) {
    const fs::path parent = fs::path(file_path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string resolve_source(const std::string& base_folder, const std::string& source) {
    fs::path path(source);
    if (path.is_relative()) path = fs::path(base_folder) / path;
    std::error_code failed;
    fs::path absolute = fs::absolute(path, failed);
    if (failed) absolute = path;
    // Accepts paths whose last parts do not exist. If it fails, dot segments are still removed, by
    // text alone.
    const fs::path canonical = fs::weakly_canonical(absolute, failed);
    return (failed ? absolute.lexically_normal() : canonical).string();
}

}  // namespace zelnor
