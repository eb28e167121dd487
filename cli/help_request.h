#pragma once
// The one rule every tool follows for its usage text: --help (or -h)
// anywhere among the options asks for it, whatever else is given, before
// any other argument is judged. After "--" every argument is a name.
#include <string>
#include <vector>

namespace zelnor {

inline bool asks_for_help(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

// argv as given to main(), the program name first.
inline bool asks_for_help(int argc, char** argv) {
    return asks_for_help(std::vector<std::string>(argv + 1, argv + argc));
}

}  // namespace zelnor
