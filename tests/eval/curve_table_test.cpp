// The curves' CSV table: exact numbers, quoted names, its path next to the
// plot, and a path that cannot be written reported.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "eval/curve_table.h"
#include "tests/eval/temp_folder.h"

using namespace zelnor;

namespace {

TEST(CurveTable, RowsHoldEveryPointExactly) {
    // The third value of a curve, 0.3 or NAN here, has no column in the table. 1.0 / 3.0 has no
    // short decimal form, so it shows whether a row keeps enough digits to read back as the same
    // double.
    const std::vector<PlottedCurve> curves = {
        {"plain", {{0.0, 1.0, INFINITY}, {0.1, 0.6, 2.5}, {1.0 / 3.0, 0.25, -21.0}}, 0.3},
        {"with, comma \"quoted\"", {{0.0, 1.0, INFINITY}}, NAN},
        {"no points", {}, NAN},
    };
    // A name with a comma or quotes is wrapped in quotes and its inner quotes are doubled; the
    // curve without points adds no row.
    EXPECT_EQ(miss_rate_curves_csv(curves),
              "detector,fppi,miss_rate,score\n"
              "plain,0,1,inf\n"
              "plain,0.1,0.6,2.5\n"
              "plain,0.3333333333333333,0.25,-21\n"
              "\"with, comma \"\"quoted\"\"\",0,1,inf\n");
}

TEST(CurveTable, PathIsThePlotsWithCsvExtension) {
    // Only a last dot inside the file name starts an extension: a.b.png loses just .png, while the
    // dots of out.d/ and .hidden stay and .csv is appended.
    const struct { const char* plot; const char* table; } cases[] = {
        {"curves.png", "curves.csv"},
        {"models/pedestrian-heldout.png", "models/pedestrian-heldout.csv"},
        {"out.d/curves", "out.d/curves.csv"},
        {"out/.hidden", "out/.hidden.csv"},
        {"a.b.png", "a.b.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(curve_table_path(c.plot), c.table) << c.plot;
}

TEST(CurveTable, WritesTheFileAndReportsAnUnwritableOne) {
    TempFolder folder;
    const std::vector<PlottedCurve> curves = {{"one", {{0.0, 1.0, INFINITY}, {0.5, 0.5, 1.0}}, 0.5}};
    std::string error;
    const std::string path = folder.path() + "/curves.csv";
    ASSERT_TRUE(write_miss_rate_curves_csv(path, curves, error)) << error;
    // Binary mode stops line-ending translation, so the comparison is byte for byte.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), miss_rate_curves_csv(curves));

    EXPECT_FALSE(write_miss_rate_curves_csv("/nonexistent-folder/curves.csv", curves, error));
    EXPECT_NE(error.find("/nonexistent-folder/curves.csv"), std::string::npos) << error;
}

}  // namespace
