/*
 * Derives the output file names of a run from its input paths. The unique names are made first,
 * for all inputs together, and the other functions add prefixes, endings or a folder to one of
 * them.
 */
#include "cli/output_naming.h"

#include <set>

#include "output/result_file.h"

namespace zelnor {

namespace {

std::string file_name_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "input" : name;
}

}  // namespace

std::vector<std::string> unique_input_names(const std::vector<std::string>& inputs) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const std::string& input : inputs) {
        const std::string base = file_name_of(input);
        std::string name = base;
        // Suffixed names are taken too: a/x.png, b/x.png and x.png_2 become x.png, x.png_2 and
        // x.png_2_2.
        for (int k = 2; taken.count(name) != 0; ++k) name = base + "_" + std::to_string(k);
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

std::string result_file_name(const std::string& unique_name, size_t input_count) {
    if (input_count == 1) return kResultFileName;
    return "QORV_PD_" + unique_name + ".txt";
}

std::string annotated_image_name(const std::string& unique_name) {
    // The input's own extension stays, so x.png gives x.png.annotated.png.
    return unique_name + ".annotated.png";
}

std::string annotated_video_name(const std::string& unique_name) {
    return unique_name + ".annotated.avi";
}

std::string path_in_folder(const std::string& folder, const std::string& file_name) {
    // An empty folder must return first: back() needs a character, and a slash added to nothing
    // would point at the root.
    if (folder.empty()) return file_name;
    if (folder.back() == '/') return folder + file_name;
    return folder + "/" + file_name;
}

}  // namespace zelnor
