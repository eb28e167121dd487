// JSON lines of zelnor-detect --json: escaping of the input path and scores
// that read back to the same double.
#include "tools/json_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "eval/json_line.h"

using namespace zelnor;

namespace {

// Whole lines are compared, so field order, spacing and number form are fixed too, and the line
// carries no newline of its own.
TEST(JsonDetection, FixedLayoutOfOneLine) {
    EXPECT_EQ(format_json_detection("in/street.png", false, 0, {7, 8, 20, 50, 1.5}),
              "{\"input\": \"in/street.png\", \"kind\": \"image\", \"frame\": 0, \"left\": 7, "
              "\"top\": 8, \"width\": 20, \"height\": 50, \"score\": 1.5}");
    EXPECT_EQ(format_json_detection("clip.avi", true, 12, {-3, -4, 41, 100, -0.25}),
              "{\"input\": \"clip.avi\", \"kind\": \"video\", \"frame\": 12, \"left\": -3, "
              "\"top\": -4, \"width\": 41, \"height\": 100, \"score\": -0.25}");
}

TEST(JsonDetection, PathsAreEscaped) {
    // The length 8 counts the control-character path byte by byte. Literals are split after \x9F
    // because the following e would otherwise be read as another hex digit. In the overlong case
    // each of the two bytes gets its own replacement, while the cut-off sequence gets one.
    const struct {
        const char* reason;
        std::string path;
        std::string json;
    } cases[] = {
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters", std::string("t\tn\nr\rx\x01", 8), "\"t\\tn\\nr\\rx\\u0001\""},
        {"valid UTF-8 passes through", "stra\xC3\x9F" "e.png", "\"stra\xC3\x9F" "e.png\""},
        {"invalid UTF-8 byte becomes U+FFFD", "bad\xFF.png", "\"bad\\ufffd.png\""},
        {"cut-off UTF-8 sequence becomes U+FFFD", "end\xC3", "\"end\\ufffd\""},
        {"overlong encoding is invalid", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_string(c.path), c.json) << c.reason;
}

TEST(JsonDetection, ScoresReadBackBitExactly) {
    // Covers values without an exact short decimal form, the smallest subnormal, the largest
    // finite double and both zeros.
    const double scores[] = {1.2345677733421326, 0.1, -1.0 / 3.0, 1e-300, 4.9e-324,
                             std::numeric_limits<double>::max(), 0.0, -0.0};
    for (const double score : scores) {
        const std::string line = format_json_detection("x", false, 0, {1, 2, 3, 4, score});
        std::map<std::string, JsonValue> fields;
        std::string error;
        // Stops on a failed parse, since looking up a missing key below would quietly insert a
        // default value.
        ASSERT_TRUE(parse_flat_json_object(line, fields, error)) << error << ": " << line;
        EXPECT_EQ(fields["score"].number, score) << line;
        // 0.0 == -0.0 holds, so the comparison above cannot notice a lost minus sign.
        EXPECT_EQ(std::signbit(fields["score"].number), std::signbit(score)) << line;
    }
}

TEST(JsonDetection, InfiniteScoreIsStillANumber) {
    // JSON has no literal for infinity. 1e999 is valid number syntax but lies beyond the largest
    // double, about 1.8e308. The closing brace in the searched text shows that nothing follows the
    // exponent.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_NE(format_json_detection("x", false, 0, {1, 2, 3, 4, inf}).find("\"score\": 1e999}"),
              std::string::npos);
    EXPECT_NE(format_json_detection("x", false, 0, {1, 2, 3, 4, -inf}).find("\"score\": -1e999}"),
              std::string::npos);
}

}  // namespace
