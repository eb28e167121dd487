#pragma once
// Whether a JPEG file was cut short. The image library decodes what it has
// of such a file and fills the rest with grey, so the cut has to be found in
// the file itself: the markers are walked from the start (segments by their
// length, entropy-coded data up to the next marker) and a file that ends
// before the end-of-image marker was cut. Files that do not start like a
// JPEG are not judged.
#include <string>

namespace zelnor {

// True for a file that starts with a JPEG start-of-image marker and has no
// end-of-image marker after its last segment.
bool jpeg_is_truncated(const std::string& path);

}  // namespace zelnor
