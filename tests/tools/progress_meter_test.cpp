// The progress line: done of total with percent and time left where the
// total is known, the rate alone where it is not.
#include <gtest/gtest.h>

#include "tools/progress_meter.h"

using zelnor::progress_text;

TEST(ProgressText, ShowsShareAndTimeLeftWhereTheTotalIsKnown) {
    const struct {
        const char* why;
        int frame, total;
        double seconds;
        const char* expected;
    } cases[] = {
        {"first of many", 1, 4, 0.5, "frame 1 of 4 (25%), 2.0 fps, about 2 s left"},
        {"minutes left", 100, 795, 10.0, "frame 100 of 795 (12%), 10.0 fps, about 1 min 10 s left"},
        {"hours left", 10, 100000, 10.0, "frame 10 of 100000 (0%), 1.0 fps, about 27 h 46 min left"},
        {"percent rounds down until done", 794, 795, 79.4, "frame 794 of 795 (99%), 10.0 fps, about 0 s left"},
        {"done: no estimate", 795, 795, 79.5, "frame 795 of 795 (100%), 10.0 fps"},
        {"a count one short never shows more than all", 796, 795, 79.6, "frame 796 of 796 (100%), 10.0 fps"},
        {"unknown total: the rate only", 42, 0, 4.2, "frame 42, 10.0 fps"},
        {"no time yet", 1, 0, 0.0, "frame 1, 0.0 fps"},
    };
    for (const auto& c : cases) EXPECT_EQ(progress_text(c.frame, c.total, c.seconds), c.expected) << c.why;
}
