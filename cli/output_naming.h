#pragma once
// Names of the files one zelnor-detect run writes into its output folder.
//
// Every input gets a name that no other input of the run shares: its file
// name (the last path component), and when an earlier input already took
// that name, the first free of "<file name>_2", "<file name>_3", ...
// A path without a file name (ending in "/") counts as the file name "input".
//
// One input writes the result file "QORV_PD.txt"; several inputs write one
// "QORV_PD_<unique name>.txt" each. Annotated copies are
// "<unique name>.annotated.png" for still images and
// "<unique name>.annotated.avi" for videos, with one input or several.
#include <string>
#include <vector>

namespace zelnor {

// One unique name per input, in input order.
std::vector<std::string> unique_input_names(const std::vector<std::string>& inputs);

// The result file name of the input with the given unique name in a run of
// input_count inputs.
std::string result_file_name(const std::string& unique_name, size_t input_count);

std::string annotated_image_name(const std::string& unique_name);
std::string annotated_video_name(const std::string& unique_name);

// folder joined with a file name ("a/b" + "c" is "a/b/c").
std::string path_in_folder(const std::string& folder, const std::string& file_name);

}  // namespace zelnor
