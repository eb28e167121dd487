// A JPEG file is cut short when it ends before its end-of-image marker,
// wherever the cut falls; whole files, other formats and bytes after the
// marker are not.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/temp_folder.h"
#include "tools/jpeg_completeness.h"

using namespace zelnor;

namespace {

std::string sample_bytes() {
    std::ifstream in(ZELNOR_SOURCE_DIR "/samples/vtest-frame-490.jpg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(JpegIsTruncated, OnlyAJpegWithoutItsEndMarkerIsCut) {
    const std::string jpeg = sample_bytes();
    ASSERT_GT(jpeg.size(), 50000u);
    const struct {
        const char* reason;
        std::string bytes;
        bool truncated;
    } cases[] = {
        {"the whole sample", jpeg, false},
        {"cut inside the image data", jpeg.substr(0, 45000), true},
        {"only the end marker missing", jpeg.substr(0, jpeg.size() - 2), true},
        {"cut inside a header segment", jpeg.substr(0, 300), true},
        {"nothing after the start marker", jpeg.substr(0, 2), true},
        {"bytes after the end marker", jpeg + std::string("trailing data\0\0", 15), false},
        {"a PNG signature", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x'), false},
        {"an empty file", "", false},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        EXPECT_EQ(jpeg_is_truncated(folder.write("input.jpg", c.bytes)), c.truncated) << c.reason;
    }
}

}  // namespace
