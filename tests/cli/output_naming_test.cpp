// Names of the result files and annotated copies of a zelnor-detect run.
#include "cli/output_naming.h"

#include <gtest/gtest.h>

using namespace zelnor;

namespace {

TEST(OutputNaming, UniqueNamesFromFileNamesWithNumberedRepeats) {
    // In the fourth case the second x.png would become x.png_2, but the first input already has
    // that name, so the number moves on to 3. In the last case the path has no file name and gets
    // "input", which makes the real "input" a repeat.
    const struct {
        const char* reason;
        std::vector<std::string> inputs;
        std::vector<std::string> names;
    } cases[] = {
        {"distinct file names are kept", {"a/street.png", "clip.avi"}, {"street.png", "clip.avi"}},
        {"repeats in other folders get _2, _3 in input order",
         {"a/street.png", "b/street.png", "street.png"},
         {"street.png", "street.png_2", "street.png_3"}},
        {"same path twice is still two inputs", {"x.png", "x.png"}, {"x.png", "x.png_2"}},
        {"a numbered name an input really has is skipped",
         {"x.png_2", "x.png", "y/x.png"}, {"x.png_2", "x.png", "x.png_3"}},
        {"different extensions do not collide", {"street.png", "street.jpg"},
         {"street.png", "street.jpg"}},
        {"a path ending in a slash counts as \"input\"", {"folder/", "input"}, {"input", "input_2"}},
    };
    // Whole lists are compared, so each name must also stand at the position of its input.
    for (const auto& c : cases) EXPECT_EQ(unique_input_names(c.inputs), c.names) << c.reason;
}

TEST(OutputNaming, ResultAndAnnotatedFileNames) {
    // The second argument is the number of inputs: a single input gets the fixed name, and from
    // two on the input's unique name is put in.
    EXPECT_EQ(result_file_name("street.png", 1), "QORV_PD.txt");
    EXPECT_EQ(result_file_name("street.png", 2), "QORV_PD_street.png.txt");
    EXPECT_EQ(result_file_name("street.png_2", 3), "QORV_PD_street.png_2.txt");
    EXPECT_EQ(annotated_image_name("street.png"), "street.png.annotated.png");
    EXPECT_EQ(annotated_video_name("clip.avi_2"), "clip.avi_2.annotated.avi");
    // A slash is added only where the folder does not already end in one.
    EXPECT_EQ(path_in_folder(".", "QORV_PD.txt"), "./QORV_PD.txt");
    EXPECT_EQ(path_in_folder("/tmp/out/", "QORV_PD.txt"), "/tmp/out/QORV_PD.txt");
}

}  // namespace
