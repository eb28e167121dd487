#pragma once
// Where zelnor-detect looks for a model when none is given: first
// ../models/pedestrian.txt relative to the folder of the running program
// (an installed or built tree), then models/pedestrian.txt in the source
// tree it was built from.
#include <string>
#include <vector>

namespace zelnor {

// The places looked at, in order.
std::vector<std::string> default_model_candidates();

// The first candidate that is a readable file, or "" when there is none.
std::string find_default_model();

}  // namespace zelnor
