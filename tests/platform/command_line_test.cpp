// The file a command line names, as a desktop's "Open with" passes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win_app.h"

namespace {

TEST(CommandLineTest, TheFirstArgumentThatIsNoOptionNamesTheFile) {
    struct Case {
        const char* why;
        std::vector<std::string> arguments;
        std::string file;
    } cases[] = {
        {"no arguments", {}, ""},
        {"one file", {"/tmp/street photo.jpg"}, "/tmp/street photo.jpg"},
        {"options before it are skipped", {"--verbose", "-x", "clip.avi"}, "clip.avi"},
        {"the first of two files", {"a.png", "b.png"}, "a.png"},
        {"only options", {"--help"}, ""},
        {"after -- a name that looks like an option", {"--", "-odd.png"}, "-odd.png"},
        {"an empty argument is no option", {"", "b.png"}, ""},
    };
    for (const Case& c : cases) {
        // Each case gets a new info, so that "a.png" from one case cannot linger into the next,
        // which expects no name.
        CCommandLineInfo info;
        ParseCommandLineArguments(c.arguments, info);
        // In the last case the empty argument itself is taken as the name and ends the search;
        // skipping it would give "b.png" instead of the expected empty name.
        EXPECT_EQ(info.m_strFileName, c.file) << c.why;
    }
}

}  // namespace
