// The result file's line format and its per-line flushing.
#include "output/result_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace zelnor;

namespace {

// Checks the text of a result line and the moment it reaches the file. A table pairs boxes and
// frame numbers with exact lines, where a negative frame number leaves out the leading field. The
// writer tests then reopen the file by path while the writer still holds it, so they see only what
// has been flushed.
struct LineCase {
    const char* reason;
    DetectionBox box;
    int frame_number;  // < 0: still image
    const char* expected;
};

// Scores keep seven significant digits: 12.3456789 becomes 12.34568, and 0.123456749 rounds down
// to 0.1234567. At 12345678.9 the whole part needs eight digits, so the exponent form takes over.
const LineCase kLineCases[] = {
    {"still image example: five fields, seven significant digits",
     {120, 45, 41, 100, 12.3456789}, -1, "120,45,41,100,12.34568"},
    {"seventh video frame: frame number first", {120, 45, 41, 100, 12.3456789}, 7,
     "7,120,45,41,100,12.34568"},
    {"negative position and score keep their minus signs", {-3, -12, 20, 50, -0.5}, -1,
     "-3,-12,20,50,-0.5"},
    {"whole score has no trailing zeros or point", {0, 0, 20, 50, 2.0}, 3, "3,0,0,20,50,2"},
    {"very small score in exponent form", {1, 2, 3, 4, 1.5e-7}, -1, "1,2,3,4,1.5e-07"},
    {"very large score in exponent form", {1, 2, 3, 4, 12345678.9}, -1, "1,2,3,4,1.234568e+07"},
    {"rounding at the seventh digit", {1, 2, 3, 4, 0.123456749}, -1, "1,2,3,4,0.1234567"},
    {"frame numbers above 99999 in full", {5, 6, 7, 8, 1.0}, 123456, "123456,5,6,7,8,1"},
};

TEST(ResultFileLine, MatchesTheDesktopFormat) {
    for (const LineCase& c : kLineCases) {
        EXPECT_EQ(format_result_line(c.box, c.frame_number), c.expected) << c.reason;
    }
}

// Opens the file afresh on each call. A file that cannot be opened also reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ResultFileWriter, EveryLineIsInTheFileBeforeTheNextIsWritten) {
    char folder[] = "/tmp/zelnor-result-file-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/" + kResultFileName;
    {
        // The temporary stream closes at the end of this statement, so the old text is on disk
        // before the writer opens the file.
        std::ofstream(path) << "old content of an earlier run\n";
        ResultFileWriter writer(path);
        ASSERT_TRUE(writer.is_open());
        EXPECT_EQ(read_file(path), "") << "opening empties the file";
        ASSERT_TRUE(writer.write({120, 45, 41, 100, 12.3456789}, 7));
        EXPECT_EQ(read_file(path), "7,120,45,41,100,12.34568\n") << "flushed after the line";
        ASSERT_TRUE(writer.write({1, 2, 3, 4, -0.25}, 8));
        EXPECT_TRUE(writer.close());
    }
    EXPECT_EQ(read_file(path), "7,120,45,41,100,12.34568\n8,1,2,3,4,-0.25\n");
    // The file goes first because rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

TEST(ResultFileWriter, UnopenableFileDropsLines) {
    ResultFileWriter writer("/nonexistent-folder-of-zelnor/QORV_PD.txt");
    EXPECT_FALSE(writer.is_open());
    EXPECT_FALSE(writer.write({1, 2, 3, 4, 1.0}));
}

}  // namespace
