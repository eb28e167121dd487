#pragma once
// Where the shipped detector, the model set pedestrian-set.txt (the 32x64
// model pedestrian.txt with the 64x128 model pedestrian-tall.txt), is
// looked for when no model is given, in order:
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

// The shipped set, and its first model alone.
inline constexpr const char* kShippedSetFile = "pedestrian-set.txt";
inline constexpr const char* kShippedModelFile = "pedestrian.txt";

// The places looked at for a shipped file, in order.
std::vector<std::string> default_model_candidates(const ModelAnchor& anchor = program_anchor(),
                                                  const std::string& file = kShippedSetFile);

// The first candidate that is a readable file, or "" when there is none.
std::string find_default_model(const ModelAnchor& anchor = program_anchor(), const std::string& file = kShippedSetFile);

}  // namespace zelnor
