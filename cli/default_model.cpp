/*
 * Builds the ordered list of paths where a shipped model file may lie and picks the first that
 * opens. The anchor supplies a folder and a relative way from it, while the other two places are
 * fixed by build macros.
 */
#include "cli/default_model.h"

#include <fstream>
#include <unistd.h>

namespace zelnor {

#if !defined(ZELNOR_SOURCE_DIR) || !defined(ZELNOR_INSTALLED_MODEL_DIR) || \
    !defined(ZELNOR_PROGRAM_TO_MODEL_DIR)
#error "the build must name the source tree and the installed model folder"
#endif

namespace {

std::string executable_folder() {
    char path[4096];
    // readlink() writes no terminating zero, so the string below is built from the returned
    // length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string exe(path, static_cast<size_t>(length));
    const size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

}  // namespace

ModelAnchor program_anchor() { return {executable_folder(), ZELNOR_PROGRAM_TO_MODEL_DIR}; }

std::vector<std::string> default_model_candidates(const ModelAnchor& anchor, const std::string& file) {
    std::vector<std::string> candidates;
    // Without a folder the joined path would start at the root, so this place is left out. Folder
    // "/opt/z/bin" with "../share/zelnor/models" gives "/opt/z/bin/../share/zelnor/models/" and
    // the file.
    if (!anchor.folder.empty()) {
        candidates.push_back(anchor.folder + "/" + anchor.to_model_folder + "/" + file);
    }
    candidates.push_back(std::string(ZELNOR_INSTALLED_MODEL_DIR) + "/" + file);
    candidates.push_back(std::string(ZELNOR_SOURCE_DIR) + "/models/" + file);
    return candidates;
}

std::string find_default_model(const ModelAnchor& anchor, const std::string& file) {
    for (const std::string& candidate : default_model_candidates(anchor, file)) {
        if (std::ifstream(candidate).good()) return candidate;
    }
    return "";
}

}  // namespace zelnor
