// A JPEG or PNG file is cut short when it ends before its end marker or chunk,
// wherever the cut falls; whole files, other formats and bytes after the
// marker are not.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/temp_folder.h"
#include "media/image_completeness.h"

#include <opencv2/imgcodecs.hpp>

using namespace zelnor;

namespace {

// Reads in binary mode through the stream buffer, so zero bytes and line ends arrive unchanged. A
// sample that can't be opened gives an empty string here, and the size check in the test then
// stops it.
std::string sample_bytes() {
    std::ifstream in(ZELNOR_SOURCE_DIR "/samples/vtest-frame-490.jpg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TruncatedImageFormat, OnlyAJpegOrPngEndingBeforeItsEndMarkIsCut) {
    const std::string jpeg = sample_bytes();
    // The cut at 45000 bytes must fall inside the sample: substr on a shorter string would return
    // all of it, and that case would test a whole file.
    ASSERT_GT(jpeg.size(), 50000u);
    std::vector<uchar> encoded;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(40, 30, CV_8UC3, cv::Scalar(10, 200, 30)), encoded));
    const std::string png(encoded.begin(), encoded.end());
    using F = ImageFormat;
    // A PNG's IEND chunk has no data, so it takes 12 bytes: 4 each for length, type and checksum.
    // Dropping 12 removes it exactly, dropping 1 only breaks its checksum.
    const struct {
        const char* reason;
        std::string bytes;
        // The format of a cut file; other stands for whole files too, even a whole JPEG.
        ImageFormat cut;
    } cases[] = {
        {"the whole JPEG sample", jpeg, F::other},
        {"JPEG cut inside the image data", jpeg.substr(0, 45000), F::jpeg},
        {"JPEG with only the end marker missing", jpeg.substr(0, jpeg.size() - 2), F::jpeg},
        {"JPEG cut inside a header segment", jpeg.substr(0, 300), F::jpeg},
        {"nothing after the JPEG start marker", jpeg.substr(0, 2), F::jpeg},
        {"bytes after the JPEG end marker", jpeg + std::string("trailing data\0\0", 15), F::other},
        {"a whole PNG", png, F::other},
        {"PNG cut inside its image data", png.substr(0, png.size() / 2), F::png},
        {"PNG without its IEND chunk", png.substr(0, png.size() - 12), F::png},
        {"PNG cut inside the IEND checksum", png.substr(0, png.size() - 1), F::png},
        {"bytes after the PNG end chunk", png + "trailing", F::other},
        {"only a PNG signature", png.substr(0, 8), F::png},
        {"neither format", std::string(100, 'x'), F::other},
        {"an empty file", "", F::other},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        // Each case uses the same name without an extension, so only the bytes can tell the
        // format.
        EXPECT_EQ(truncated_image_format(folder.write("input", c.bytes)), c.cut) << c.reason;
    }
}

}  // namespace
