#pragma once
// Where the shipped model pedestrian.txt is looked for when no model is
// given, in order:
//   1. relative to the code that asks (the running program's folder, or the
//      folder of the Python module): its installed tree, wherever the
//      installation was put (bin/../share/zelnor/models/);
//   2. the model folder of the install prefix the build was configured for;
//   3. models/ of the source tree it was built from (a build tree).
#include <string>
#include <vector>

namespace zelnor {

// Where the code that asks lives, and the way from there to the installed
// model folder (for the programs: their folder and bin/ -> share/zelnor/models).
struct ModelAnchor {
    std::string folder;          // "" when it cannot be told
    std::string to_model_folder; // relative path, such as "../share/zelnor/models"
};

// The running program's anchor.
ModelAnchor program_anchor();

// The places looked at, in order.
std::vector<std::string> default_model_candidates(const ModelAnchor& anchor = program_anchor());

// The first candidate that is a readable file, or "" when there is none.
std::string find_default_model(const ModelAnchor& anchor = program_anchor());

}  // namespace zelnor
