#pragma once
// Checks, before any detection, that the output folder can take the result
// files: it must be an existing folder in which a file can be created (tried
// with an unnamed file, or where the file system has none a temporary file
// that is removed at once, so the check holds also for read-only file
// systems and for the superuser).
#include <string>

namespace zelnor {

// True when writable; otherwise false with the reason in problem.
bool check_output_folder(const std::string& folder, std::string& problem);

}  // namespace zelnor
