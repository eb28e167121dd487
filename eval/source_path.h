#pragma once
// Names of sources (image or video files) as the evaluator compares them.
// Ground truth, frame lists and detection files name their sources relative
// to different folders; every name is turned into one absolute, normalised
// path (symbolic links resolved where the file exists), so that two names of
// the same file compare equal whatever folder each was written relative to.
#include <string>

namespace zelnor {

// The folder holding file_path ("." when it has none).
std::string folder_of(const std::string& file_path);

// source taken relative to base_folder unless it is absolute, then made
// absolute and normalised.
std::string resolve_source(const std::string& base_folder, const std::string& source);

}  // namespace zelnor
