/*
 * Finds the model to use when none is given: it builds an ordered list of candidate paths afresh
 * on each call and picks the first that opens for reading.
 */
#include "tools/default_model.h"

#include <fstream>
#include <unistd.h>

namespace zelnor {

#ifndef ZELNOR_SOURCE_DIR
#error "ZELNOR_SOURCE_DIR must name the source tree"
#endif

namespace {

std::string executable_folder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    // readlink adds no terminating zero, so the returned length marks the end.
    const std::string exe(path, static_cast<size_t>(length));
    const size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

}  // namespace

std::vector<std::string> default_model_candidates() {
    std::vector<std::string> candidates;
    const std::string folder = executable_folder();
    // A program in /opt/z/bin gives /opt/z/bin/../models/pedestrian.txt; without a folder only the
    // source tree is tried.
    if (!folder.empty()) candidates.push_back(folder + "/../models/pedestrian.txt");
    candidates.push_back(ZELNOR_SOURCE_DIR "/models/pedestrian.txt");
    return candidates;
}

std::string find_default_model() {
    for (const std::string& candidate : default_model_candidates()) {
        if (std::ifstream(candidate).good()) return candidate;
    }
    return "";
}

}  // namespace zelnor
