// Model file loading: the documented example and its variants load exactly,
// malformed files are refused with the failure line and a description of
// the item and the number, and a refused file leaves the defaults in place.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <ostream>

#include "detector/pedestrian_detector.h"
#include "tests/address_space_limit.h"
#include "tests/channels/stack_checks.h"
#include "tests/temp_folder.h"

using namespace zelnor;

using zelnor_test::same_bits;

namespace {

// The numbers by item: 1 and 2 window size, 3 to 5 the colour, orientation and magnitude channel
// counts, 6 an integer that leaves the loaded model unchanged, 7 to 9 the exponents, 10 terms per
// feature, 11 feature count, 12 to 14 the term cells, weights and counts, 15 nodes per tree, 16
// tree count, 17 to 20 the node features, thresholds, children and values. Items 12 to 14 and 17
// to 20 are tables. Here the first three hold one entry each and the last four hold three each,
// which makes 28 numbers in all.
const char kExample[] = "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1";
const char kLoaded[] = "detector has been loaded successfully!\n";
const char kNotLoaded[] = "detector can not be loaded!\n";

// Every model file of a test goes into that test's own folder.
const TempFolder& test_folder() {
    // Built at the first call and kept until the process ends, so that paths handed out earlier
    // stay usable for the whole test.
    static const TempFolder folder;
    return folder;
}

std::string write_model(const std::string& name, const std::string& text) {
    return test_folder().write("model_" + name + ".txt", text);
}

struct LoadResult {
    bool ok;
    std::string out, err;
};

// Both streams are captured because the result line and the reason of a refusal can go to
// different ones. GoogleTest allows one capture of a stream at a time, so this must not be called
// while a test is capturing by itself.
LoadResult load(PedestrianDetector& d, const std::string& path) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    LoadResult r;
    r.ok = d.load_model(path.c_str());
    r.err = ::testing::internal::GetCapturedStderr();
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
}

// "item 1" must not match "item 12": the phrase ends where the digits end.
bool mentions(const std::string& text, const std::string& phrase) {
    for (size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + 1)) {
        const size_t end = at + phrase.size();
        // A hit followed by a digit is passed over and the search goes on, so "item 12, item 1"
        // still mentions "item 1". The cast is needed because isdigit is undefined for negative
        // char values.
        if (end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end]))) return true;
    }
    return false;
}

// The state of a detector without a model, both after construction and after a refused load. The
// node and term arrays are null, yet compiled_model() can still be called and reports zero trees.
// A loader that stored values before the whole file had passed its checks would fail here.
void expect_defaults(const PedestrianDetector& d) {
    EXPECT_EQ(d.window_width, 32);
    EXPECT_EQ(d.window_height, 64);
    EXPECT_EQ(d.box_scale, 1);
    EXPECT_EQ(d.color_channel_count, 3);
    EXPECT_EQ(d.magnitude_channel_count, 1);
    EXPECT_EQ(d.orientation_channel_count, 6);
    EXPECT_EQ(d.channel_count, 10);
    EXPECT_TRUE(same_bits(d.color_exponent, 0.0f));
    EXPECT_TRUE(same_bits(d.magnitude_exponent, 0.0f));
    EXPECT_TRUE(same_bits(d.orientation_exponent, 0.0f));
    EXPECT_EQ(d.tree_count, 0);
    EXPECT_EQ(d.nodes_per_tree, 0);
    EXPECT_EQ(d.terms_per_feature, 0);
    EXPECT_EQ(d.feature_count, 0);
    EXPECT_EQ(d.node_feature, nullptr);
    EXPECT_EQ(d.node_threshold, nullptr);
    EXPECT_EQ(d.node_child, nullptr);
    EXPECT_EQ(d.node_value, nullptr);
    EXPECT_EQ(d.node_value_loaded, nullptr);
    EXPECT_EQ(d.term_weight, nullptr);
    EXPECT_EQ(d.term_cell, nullptr);
    EXPECT_EQ(d.term_count, nullptr);
    EXPECT_EQ(d.compiled_model()->tree_count, 0);
    EXPECT_TRUE(same_bits(d.cascade_threshold, -1.0f));
    EXPECT_TRUE(same_bits(d.node_value_offset, 0.0f));
}

// Fields that no number of the model file sets, so they read the same before and after a load. The
// cascade threshold is among them, but apply_tuning changes it, so this check holds only for a
// detector that has not been tuned.
void expect_fixed_fields(const PedestrianDetector& d) {
    EXPECT_EQ(d.stride, 4);
    EXPECT_EQ(d.shrink, 4);
    EXPECT_EQ(d.approximated_scales, 7);
    EXPECT_EQ(d.scales_per_octave, 8);
    EXPECT_TRUE(same_bits(d.box_width, 20.5f));
    EXPECT_TRUE(same_bits(d.box_height, 50.0f));
    EXPECT_TRUE(same_bits(d.cascade_threshold, -1.0f));
    EXPECT_EQ(d.color_space, 1);
    EXPECT_EQ(d.color_input, 1);
}

// The example: one depth-1 tree over cell 0 with threshold 0.5.
void expect_example_model(const PedestrianDetector& d) {
    EXPECT_EQ(d.window_width, 32);
    EXPECT_EQ(d.window_height, 64);
    EXPECT_EQ(d.color_channel_count, 3);
    EXPECT_EQ(d.orientation_channel_count, 6);
    EXPECT_EQ(d.magnitude_channel_count, 1);
    EXPECT_EQ(d.channel_count, 10);
    EXPECT_TRUE(same_bits(d.color_exponent, 0.0f));
    EXPECT_TRUE(same_bits(d.magnitude_exponent, 0.1f));
    EXPECT_TRUE(same_bits(d.orientation_exponent, 0.1f));
    EXPECT_EQ(d.terms_per_feature, 1);
    EXPECT_EQ(d.feature_count, 1);
    // Stops before a null array is read. In a helper, ASSERT returns from the helper only: the
    // calling test is marked as failed but goes on.
    ASSERT_NE(d.term_cell, nullptr);
    EXPECT_EQ(d.term_cell[0], 0);
    EXPECT_TRUE(same_bits(d.term_weight[0], 1.0f));
    EXPECT_EQ(d.term_count[0], 1);
    EXPECT_EQ(d.nodes_per_tree, 3);
    EXPECT_EQ(d.tree_count, 1);
    ASSERT_NE(d.node_child, nullptr);
    // A child number c stands for slots c - 1 and c of the same tree, counted from 0, and 0 marks
    // a leaf. The root's 2 therefore leads to slots 1 and 2, the leaves with the values -1 and 1.
    const int32_t feature[3] = {0, 0, 0}, child[3] = {2, 0, 0};
    const float threshold[3] = {0.5f, 0.0f, 0.0f}, value[3] = {0.0f, -1.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.node_feature[i], feature[i]) << i;
        EXPECT_TRUE(same_bits(d.node_threshold[i], threshold[i])) << i;
        EXPECT_EQ(d.node_child[i], child[i]) << i;
        EXPECT_TRUE(same_bits(d.node_value[i], value[i])) << i;
        EXPECT_TRUE(same_bits(d.node_value_loaded[i], value[i])) << i;
    }
    EXPECT_TRUE(same_bits(d.node_value_offset, 0.0f));
    expect_fixed_fields(d);
}

TEST(LoadModel, ConstructionHoldsTheDefaults) {
    PedestrianDetector d;
    expect_defaults(d);
    expect_fixed_fields(d);
}

TEST(LoadModel, DocumentedExampleLoads) {
    PedestrianDetector d;
    const LoadResult r = load(d, write_model("example", kExample));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, kLoaded);
    EXPECT_EQ(r.err, "");
    expect_example_model(d);
}

TEST(LoadModel, TheResultLineGoesToTheChosenStreamOrNowhere) {
    const std::string good = write_model("example", kExample);
    const std::string missing = test_folder().path() + "/missing.txt";
    const std::string reason = "model file \"" + missing + "\" refused: it cannot be opened: No such file or directory\n";
    for (const bool loads : {true, false}) {
        PedestrianDetector to_stderr;
        to_stderr.load_report_stream = stderr;
        const LoadResult moved = load(to_stderr, loads ? good : missing);
        EXPECT_EQ(moved.ok, loads);
        EXPECT_EQ(moved.out, "");
        // Only the result line follows load_report_stream. The reason of a refusal goes to
        // standard error whatever the stream is, and it is written before the result line.
        EXPECT_EQ(moved.err, loads ? kLoaded : reason + kNotLoaded);

        // Without a result line only the reason of a refusal remains.
        PedestrianDetector silent;
        silent.load_report_stream = nullptr;
        const LoadResult quiet = load(silent, loads ? good : missing);
        EXPECT_EQ(quiet.ok, loads);
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.err, loads ? "" : reason);
    }
}

TEST(LoadModel, FixtureWithFreeLineLayoutLoadsTheSameModel) {
    PedestrianDetector d;
    // The macro has to expand to a string literal, since it is joined to the file name at compile
    // time.
    const LoadResult r = load(d, ZELNOR_TEST_DATA "/example_model.txt");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, kLoaded);
    expect_example_model(d);
}

// Each text must describe exactly the model of kExample. The name becomes part of the test's name
// as well as of the file's, so it may hold only letters, digits and underscores.
struct VariantCase {
    const char* name;
    const char* text;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it, failures would show the raw bytes of the struct.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }


class ExampleVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(ExampleVariant, LoadsTheSameModel) {
    PedestrianDetector d;
    const LoadResult r = load(d, write_model(GetParam().name, GetParam().text));
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.out, kLoaded);
    expect_example_model(d);
}

// Item 6 may hold 7 or -5 without changing the model, though it is still read as an integer and
// must fit in 32 bits. The other cases vary only the spelling: any white space separates numbers,
// and signs, exponents and a missing leading zero are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExampleVariant,
    ::testing::Values(
        VariantCase{"item6_seven", "32 64 3 6 1 7 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1"},
        VariantCase{"item6_negative", "32 64 3 6 1 -5 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1"},
        VariantCase{"tabs_line_ends_and_carriage_returns",
                    "\t32\r\n64 3\n\n6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1\t0 0 0 0.5 0 0 2 0 0 0 -1 1\n"},
        VariantCase{"text_after_the_last_number_is_not_read",
                    "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1 trailing words"},
        VariantCase{"signs_fractions_and_exponents",
                    "+32 64 3 6 +1 0 0e0 1e-1 .1 1 1 0 1.0E0 1 3 1 0 0 0 5e-1 0.0 0 2 0 0 0.0 -1.0 +1"},
        VariantCase{"line_ends_only", "32\n64\n3\n6\n1\n0\n0\n0.1\n0.1\n1\n1\n0\n1.0\n1\n3\n1\n0\n0\n0\n0.5\n0\n0\n2\n0\n0\n0\n-1\n1\n"}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return info.param.name; });

// A well-formed file without trees could detect nothing: it is refused with
// the reason and the detector keeps everything it held.
TEST(LoadModel, ZeroTreesAreRefusedWithTheReasonAndChangeNothing) {
    PedestrianDetector d;
    // The window size and the exponents differ from the defaults on purpose, so that a value
    // stored before the refusal at item 16 would show up in expect_defaults.
    const LoadResult r = load(d, write_model("zero_trees", "40 80 3 6 1 5 0.5 0.25 0.125 1 1 7 2.0 1 3 0"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, kNotLoaded);
    EXPECT_TRUE(mentions(r.err, "item 16")) << r.err;
    EXPECT_NE(r.err.find("holds no trees"), std::string::npos) << r.err;
    expect_defaults(d);
}

// Bytes after the last number the format needs are never looked at: NUL
// padding, words or digits run straight into it, or a long tail.
TEST(LoadModel, BytesAfterTheLastNeededNumberAreNotRead) {
    const std::string body = "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1";
    // The body ends without white space, so each tail touches the last digit. "1abc" is therefore
    // accepted as the final number, although "64x" is refused earlier in a file. The tail of 2000
    // letters shows that the limit of 512 characters does not count what follows that number. The
    // NUL tail needs its explicit length, as a plain literal would end at the first NUL.
    const std::pair<const char*, std::string> tails[] = {
        {"nul_padding", std::string("\0\0\0", 3)},
        {"letters_run_into_it", "abc"},
        {"a_long_word", std::string(2000, 'x')},
        {"a_comma_and_more_numbers", ",5 6 7"},
    };
    for (const auto& [name, tail] : tails) {
        PedestrianDetector d;
        const LoadResult r = load(d, write_model(std::string("tail_") + name, body + tail));
        EXPECT_TRUE(r.ok) << name << ": " << r.err;
        expect_example_model(d);
    }
}

// The façade takes the box scale of the run settings after the numbers
// (and nothing else of them); without the section's header line nothing
// there is read.
TEST(LoadModel, RunSettingsAfterTheNumbersGiveTheBoxScale) {
    const std::string body = "64 128 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1";
    // The header line must be the first text after the numbers: in the last case a line of notes
    // stands before it, so the scale stays 1. Unknown keys are skipped, and the padding key is
    // accepted but leaves level_padding at 0.
    const std::pair<const char*, int32_t> tails[] = {
        {"\nzelnor-run-settings\nbox-scale 2\n", 2},
        {"\nzelnor-run-settings\npadding 2 2\nbox-scale 3\nlater-key 5\n", 3},
        {"\nzelnor-run-settings\npadding 2 2\n", 1},
        {"\nbox-scale 2\n", 1},
        {"\nsome notes\nzelnor-run-settings\nbox-scale 2\n", 1},
    };
    for (const auto& [tail, scale] : tails) {
        PedestrianDetector d;
        const LoadResult r = load(d, write_model("run_settings", body + tail));
        EXPECT_TRUE(r.ok) << tail << ": " << r.err;
        EXPECT_EQ(d.box_scale, scale) << tail;
        EXPECT_EQ(d.window_width, 64);
        EXPECT_EQ(d.tree_count, 1);
        EXPECT_EQ(d.level_padding.cells_x, 0);
    }
}

TEST(LoadModel, BadRunSettingsAreRefusedWithTheReason) {
    // The 64 x 128 window differs from the default 32 x 64. The numbers themselves are valid, so
    // expect_defaults proves that an error in the settings after them discards the whole model.
    const std::string body = "64 128 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1";
    const std::pair<const char*, const char*> tails[] = {
        {"\nzelnor-run-settings\nbox-scale 0\n", "box-scale needs"},
        {"\nzelnor-run-settings\nbox-scale 9\n", "box-scale needs"},
        {"\nzelnor-run-settings\nbox-scale two\n", "box-scale needs"},
        {"\nzelnor-run-settings\nbox-scale\n", "box-scale needs"},
        {"\nzelnor-run-settings\nbox-scale 2 3\n", "box-scale needs"},
    };
    for (const auto& [tail, reason] : tails) {
        PedestrianDetector d;
        const LoadResult r = load(d, write_model("bad_run_settings", body + tail));
        EXPECT_FALSE(r.ok) << tail;
        EXPECT_TRUE(mentions(r.err, reason)) << r.err;
        expect_defaults(d);
    }
}

// A token is read whole: a tree count of 512 zeros and a 1 is neither cut
// to 0 nor read as some other number, but refused as too long.
TEST(LoadModel, TokensLongerThan512CharactersAreRefused) {
    // 513 characters, one over the limit. Read whole, the token would be the valid count 1; cut at
    // 512 it would be 0. The message must name the length and not a missing tree, which tells the
    // two refusals apart.
    const std::string long_zero = std::string(512, '0') + "1";
    const std::string text = "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 " + long_zero + " 0 0 0 0.5 0 0 2 0 0 0 -1 1";
    PedestrianDetector d;
    const LoadResult r = load(d, write_model("long_token", text));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(mentions(r.err, "item 16")) << r.err;
    EXPECT_NE(r.err.find("longer than 512 characters"), std::string::npos) << r.err;
    expect_defaults(d);

    // 512 characters are still read as the number they are.
    const std::string just_fits = std::string(511, '0') + "1";
    PedestrianDetector e;
    const LoadResult fits = load(e, write_model("token_of_512", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 " + just_fits +
                                                                 " 0 0 0 0.5 0 0 2 0 0 0 -1 1"));
    EXPECT_TRUE(fits.ok) << fits.err;
    expect_example_model(e);
}

// Only regular files are models: a device such as /dev/zero would never end,
// a pipe would block, and a folder is not "a file that ends early".
TEST(LoadModel, ModelsMustBeRegularFilesAndTheReasonIsGiven) {
    const std::string fifo = test_folder().path() + "/model.fifo";
    // Nothing ever opens this pipe for writing, so a loader that opened it in the ordinary
    // blocking way would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "it is not a regular file (a device, pipe or socket)"},
        {fifo, "it is not a regular file (a device, pipe or socket)"},
        {test_folder().path(), "it is a folder, not a regular file"},
        {test_folder().path() + "/none/model.txt", "it cannot be opened: No such file or directory"},
    };
    for (const auto& [path, reason] : cases) {
        PedestrianDetector d;
        const LoadResult r = load(d, path);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.out, kNotLoaded) << path;
        EXPECT_EQ(r.err, "model file \"" + path + "\" refused: " + reason + "\n") << path;
        expect_defaults(d);
    }
}

TEST(LoadModel, ChannelCountsAreReadColourOrientationMagnitude) {
    PedestrianDetector d;
    // With 9 and 1 in items 4 and 5, swapped counts cannot go unnoticed. Cell 1663 is a second
    // check: it is valid only if all 13 channels are counted, since ten channels of 8 x 16 cells
    // end at 1279.
    const LoadResult r = load(d, write_model("counts_3_9_1",
                                             "32 64 3 9 1 0 0 0.1 0.1 1 1 1663 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1"));
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(d.color_channel_count, 3);
    EXPECT_EQ(d.orientation_channel_count, 9);
    EXPECT_EQ(d.magnitude_channel_count, 1);
    EXPECT_EQ(d.channel_count, 13);
    EXPECT_EQ(d.term_cell[0], 1663);  // the last of 13 * 8 * 16 cells
}

TEST(LoadModel, UnusedTermEntriesAreReadButNotChecked) {
    PedestrianDetector d;
    // Two terms per feature give two cells and two weights, but the term count of 1 uses only the
    // first. Cell 1279 is the last valid one of 10 * 8 * 16; 99999 lies far outside and is stored
    // as it was read.
    const LoadResult r = load(d, write_model("unused_term",
                                             "32 64 3 6 1 0 0 0.1 0.1 2 1 1279 99999 1.0 0.5 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1"));
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(d.term_cell[0], 1279);
    EXPECT_EQ(d.term_cell[1], 99999);
    EXPECT_TRUE(same_bits(d.term_weight[1], 0.5f));
}

TEST(LoadModel, NegativeTermCountIsAFeatureOfNoTerms) {
    PedestrianDetector d;
    const LoadResult r = load(d, write_model("negative_term_count",
                                             "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 -1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1"));
    // The count is kept as -1 and not raised to 0, so code that walks a feature's terms must take
    // a negative count as none.
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(d.term_count[0], -1);
}

TEST(LoadModel, UnreachableSlotsMayHoldAnything) {
    PedestrianDetector d;
    // The tree has four slots, but the root's child 2 leads only to slots 1 and 2, both leaves. No
    // path reaches slot 3, so its feature -3 and child 77 are loaded without a check.
    const LoadResult r = load(d, write_model("unreachable_slot",
                                             "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 4 1 0 0 0 -3 0.5 0 0 0 2 0 0 77 0 -1 1 0"));
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(d.node_child[3], 77);
}

TEST(LoadModel, LeafFeaturesAreNeverUsedSoAnyValueLoads) {
    PedestrianDetector d;
    // Slots 1 and 2 have child 0 and are leaves: detection takes their value and compares no
    // feature there. The same 99 or -7 in the root would be refused.
    const LoadResult r = load(d, write_model("leaf_feature_out_of_range",
                                             "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 99 -7 0.5 0 0 2 0 0 0 -1 1"));
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(d.node_feature[1], 99);
    EXPECT_EQ(d.node_feature[2], -7);
}

TEST(LoadModel, MissingPathReturnsFalseAndChangesNothing) {
    PedestrianDetector d;
    const LoadResult r = load(d, test_folder().path() + "/no_such_model/none.txt");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, kNotLoaded);
    expect_defaults(d);
}

TEST(LoadModel, DirectoryPathReturnsFalseAndChangesNothing) {
    PedestrianDetector d;
    const LoadResult r = load(d, test_folder().path());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, kNotLoaded);
    expect_defaults(d);
}

// Item and number part ways once a table is longer or shorter than one entry. In the example the
// root's child is item 19 but number 23: 16 numbers come first, then three features and three
// thresholds. With zero features the three term tables are empty, and the tree count, item 16, is
// already number 13.
struct MalformedCase {
    const char* name;
    const char* text;
    int32_t item;    // the item the description must name
    int32_t number;  // the number's position in the file, from 1
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }


class MalformedModel : public ::testing::TestWithParam<MalformedCase> {};

// Refused: false, the failure line on standard output, a description of the
// item and the number on standard error, the defaults untouched, and a later
// detection finds nothing (there is no model).
TEST_P(MalformedModel, IsRefusedAndLeavesTheDefaults) {
    const MalformedCase& c = GetParam();
    PedestrianDetector d;
    const LoadResult r = load(d, write_model(c.name, c.text));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, kNotLoaded);
    EXPECT_TRUE(mentions(r.err, "item " + std::to_string(c.item))) << r.err;
    EXPECT_TRUE(mentions(r.err, "number " + std::to_string(c.number))) << r.err;
    expect_defaults(d);
    // Mat takes rows before columns, so this is a frame of exactly one default 32 x 64 window. An
    // empty result comes from the missing model, not from a lack of room.
    const cv::Mat frame(64, 32, CV_8UC3, cv::Scalar(40, 90, 160));
    EXPECT_TRUE(d.detect(frame).empty());
}

// Each text breaks one rule, and the loader must name the first number that breaks it. Products
// are checked as well as single values: 65536 * 65536 exceeds int32 and is refused at the second
// factor, while 40000 * 50000 fits and fails only when the file ends. Children are counted within
// their own tree, so 4 in the second tree of three slots is outside. A root child of 1 would mean
// slots 0 and 1, and so lead back to the root; this check is what keeps a walk down a tree finite.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedModel,
    ::testing::Values(
        MalformedCase{"empty_file", "", 1, 1},
        MalformedCase{"ends_after_item_5", "32 64 3 6 1", 6, 6},
        MalformedCase{"ends_inside_item_20", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1", 20, 28},
        MalformedCase{"ends_early_in_a_two_billion_entry_table", "32 64 3 6 1 0 0 0.1 0.1 40000 50000 0 0 0", 12, 15},
        MalformedCase{"ends_early_in_a_two_billion_node_forest",
                      "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 50000 40000 0 0", 17, 19},
        MalformedCase{"word_as_weight", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 abc 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 13, 13},
        MalformedCase{"fraction_in_integer_item", "32.5 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 1, 1},
        MalformedCase{"letters_after_digits", "32 64x 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 2, 2},
        MalformedCase{"hexadecimal_integer", "32 64 3 6 1 0 0 0.1 0.1 0x1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 10, 10},
        MalformedCase{"integer_above_int32", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 2147483648 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 15, 15},
        MalformedCase{"integer_below_int32", "32 64 3 6 1 -2147483649 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 6, 6},
        MalformedCase{"real_beyond_float", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 1e39 0 0 2 0 0 0 -1 1", 18, 20},
        MalformedCase{"real_not_a_number", "32 64 3 6 1 0 nan 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 7, 7},
        MalformedCase{"real_infinity", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 inf", 20, 28},
        MalformedCase{"window_width_7", "7 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 1, 1},
        MalformedCase{"window_width_negative", "-32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 1, 1},
        MalformedCase{"window_width_65537", "65537 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 1, 1},
        MalformedCase{"window_height_7", "32 7 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 2, 2},
        MalformedCase{"window_height_65537", "32 65537 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 2, 2},
        MalformedCase{"four_colour_channels", "32 64 4 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 3, 3},
        MalformedCase{"negative_colour_channels", "32 64 -1 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 3, 3},
        MalformedCase{"zero_orientation_bins", "32 64 3 0 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 4, 4},
        MalformedCase{"thirteen_orientation_bins", "32 64 3 13 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 4, 4},
        MalformedCase{"orientation_bins_181", "32 64 3 181 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 4, 4},
        MalformedCase{"no_magnitude_channel", "32 64 3 6 0 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 5, 5},
        MalformedCase{"two_magnitude_channels", "32 64 3 6 2 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 5, 5},
        MalformedCase{"negative_terms_per_feature", "32 64 3 6 1 0 0 0.1 0.1 -1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 10, 10},
        MalformedCase{"negative_feature_count", "32 64 3 6 1 0 0 0.1 0.1 1 -1 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 11, 11},
        MalformedCase{"term_table_overflows_int32", "32 64 3 6 1 0 0 0.1 0.1 65536 65536 0 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 11, 11},
        MalformedCase{"term_count_above_terms_per_feature", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 2 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 14, 14},
        MalformedCase{"used_term_cell_1280_outside_window", "32 64 3 6 1 0 0 0.1 0.1 1 1 1280 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 12, 12},
        MalformedCase{"used_term_cell_negative", "32 64 3 6 1 0 0 0.1 0.1 1 1 -1 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 12, 12},
        MalformedCase{"term_cell_1664_outside_thirteen_channels", "32 64 3 9 1 0 0 0.1 0.1 1 1 1664 1.0 1 3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 12, 12},
        MalformedCase{"negative_nodes_per_tree", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 -3 1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 15, 15},
        MalformedCase{"negative_tree_count", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 -1 0 0 0 0.5 0 0 2 0 0 0 -1 1", 16, 16},
        MalformedCase{"zero_trees", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 0", 16, 16},
        MalformedCase{"two_billion_node_slots_and_no_trees", "8 8 3 6 1 0 0 0 0 0 0 2147483647 0", 16, 13},
        MalformedCase{"trees_without_node_slots", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 0 1", 16, 16},
        MalformedCase{"node_table_overflows_int32", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 65536 65536 0 0 0", 16, 16},
        MalformedCase{"root_child_3_outside_three_slots", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 3 0 0 0 -1 1", 19, 23},
        MalformedCase{"root_child_negative", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 -1 0 0 0 -1 1", 19, 23},
        MalformedCase{"root_child_1_leads_back_to_the_root", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 0.5 0 0 1 0 0 0 -1 1", 19, 23},
        MalformedCase{"inner_node_points_to_itself",
                      "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 5 1 0 0 0 0 0 0.5 0.5 0 0 0 2 0 2 0 0 0 -1 1 0 0", 19, 29},
        MalformedCase{"second_tree_child_outside_its_tree",
                      "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 2 0 0 0 0 0 0 0.5 0 0 0.5 0 0 2 0 0 4 0 0 0 -1 1 0 -1 1", 19, 32},
        MalformedCase{"inner_node_feature_1_of_one_feature", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 1 0 0 0.5 0 0 2 0 0 0 -1 1", 17, 17},
        MalformedCase{"inner_node_feature_negative", "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 -1 0 0 0.5 0 0 2 0 0 0 -1 1", 17, 17}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// A file may claim tables of two billion entries and then end: memory must
// follow the numbers actually read. The load runs in a child process whose
// address space is limited to 256 MB beyond what it already uses.
TEST(LoadModel, ClaimedHugeTablesAllocateOnlyWhatTheFileHolds) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit does not combine with the address sanitizer";
#else
    // Each text passes the size checks and then runs short. A table of two billion 4-byte entries
    // would take about 8 GB, far over the 256 MB allowed, so an array sized from the counts before
    // reading could not be allocated. The first text claims no trees and is refused for that
    // reason.
    const char* texts[] = {"8 8 3 6 1 0 0 0 0 0 0 2147483647 0",
                           "8 8 3 6 1 0 0 0 0 0 0 2147483647 1 0",
                           "32 64 3 6 1 0 0 0.1 0.1 40000 50000 0 0 0",
                           "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 50000 40000 0 0 0.5"};
    for (const char* text : texts) {
        const std::string path = write_model("claims_two_billion", text);
        // Exit code 4 means that the limit could not be set and 2 that the model was accepted. A
        // child killed by a signal, as after an uncaught bad_alloc, fails too. _exit skips static
        // destructors, so the child does not destroy its copy of the test folder object.
        EXPECT_EXIT(
            {
                if (!zelnor_test::limit_address_space_to_current_plus(rlim_t{256} << 20)) ::_exit(4);
                PedestrianDetector d;
                ::_exit(d.load_model(path.c_str()) ? 2 : 0);
            },
            ::testing::ExitedWithCode(0), "")
            << text;
    }
#endif
}

// A refused load leaves a detector without a model, which finds nothing.
TEST(LoadModel, DetectionAfterAZeroTreeLoadFindsNothing) {
    PedestrianDetector d;
    // The result is ignored because other tests cover the refusal; only the state it leaves
    // matters here.
    load(d, write_model("zero_trees_then_detect", "32 64 3 6 1 0 0 0 0 1 1 0 1.0 1 3 0"));
    const cv::Mat frame(64, 32, CV_8UC3, cv::Scalar(10, 20, 30));
    EXPECT_TRUE(d.detect(frame).empty());
}

// The example model as a trainer would build it in memory.
ModelData example_model_data() {
    ModelData m;
    m.window_width = 32;
    m.window_height = 64;
    m.color_channel_count = 3;
    m.orientation_channel_count = 6;
    m.magnitude_channel_count = 1;
    m.magnitude_exponent = 0.1f;
    m.orientation_exponent = 0.1f;
    m.terms_per_feature = 1;
    m.feature_count = 1;
    // The array lengths must agree with the counts: terms_per_feature * feature_count cells and
    // weights, feature_count term counts, and nodes_per_tree * tree_count entries in each node
    // array, here 1, 1 and 3. The colour exponent is left at its default, which
    // expect_example_model requires to be 0.
    m.term_cell = {0};
    m.term_weight = {1.0f};
    m.term_count = {1};
    m.nodes_per_tree = 3;
    m.tree_count = 1;
    m.node_feature = {0, 0, 0};
    m.node_threshold = {0.5f, 0.0f, 0.0f};
    m.node_child = {2, 0, 0};
    m.node_value = {0.0f, -1.0f, 1.0f};
    return m;
}

TEST(InstallModel, AModelInMemoryInstallsAsItsFileLoadsAndPrintsNothing) {
    PedestrianDetector d;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool installed = d.install_model(example_model_data());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Asserted only after both captures have ended, since an early return would leave the streams
    // captured for the tests that follow.
    ASSERT_TRUE(installed);
    expect_example_model(d);
    PedestrianDetector from_file;
    ASSERT_TRUE(load(from_file, write_model("install_example", kExample)).ok);
    const cv::Mat frame(128, 64, CV_8UC3, cv::Scalar(200, 180, 160));
    const std::vector<DetectionBox> want = from_file.detect(frame);
    const std::vector<DetectionBox> got = d.detect(frame);
    // The loop indexes both lists, so different sizes must end the test here.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].left, want[k].left);
        EXPECT_TRUE(same_bits(got[k].score, want[k].score));
    }
}

// The function changes one thing in a valid model. It is a plain function pointer, so the lambdas
// given for it cannot capture anything.
struct RefusedInstallCase {
    const char* name;
    void (*spoil)(ModelData&);
};
void PrintTo(const RefusedInstallCase& c, std::ostream* os) { *os << c.name; }

class RefusedInstall : public ::testing::TestWithParam<RefusedInstallCase> {};

TEST_P(RefusedInstall, ChangesNothing) {
    // Each case starts from a new valid model, so the refusal can come only from what spoil
    // changed.
    ModelData m = example_model_data();
    GetParam().spoil(m);
    PedestrianDetector d;
    EXPECT_FALSE(d.install_model(m));
    expect_defaults(d);
    EXPECT_TRUE(d.detect(cv::Mat(64, 32, CV_8UC3, cv::Scalar(1, 2, 3))).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInstall,
    ::testing::Values(
        RefusedInstallCase{"no_trees", [](ModelData& m) {
                               // The node arrays are emptied along with the count, so that their
                               // lengths still agree with 3 * 0 entries and only the lack of trees
                               // can cause the refusal. The other cases do the reverse: they keep
                               // the counts and break the length of one array.
                               m.tree_count = 0;
                               m.node_feature.clear();
                               m.node_threshold.clear();
                               m.node_child.clear();
                               m.node_value.clear();
                           }},
        RefusedInstallCase{"node_array_shorter_than_its_counts", [](ModelData& m) { m.node_value.pop_back(); }},
        RefusedInstallCase{"term_array_longer_than_its_counts", [](ModelData& m) { m.term_cell.push_back(0); }},
        RefusedInstallCase{"term_counts_missing", [](ModelData& m) { m.term_count.clear(); }}),
    [](const ::testing::TestParamInfo<RefusedInstallCase>& info) { return info.param.name; });

TEST(ApplyTuning, SetsThresholdAndDerivesNodeValuesFromTheLoadedOnes) {
    PedestrianDetector d;
    ASSERT_TRUE(load(d, write_model("tuning", kExample)).ok);
    // The offset is added to the value of every node slot, the inner root included: 0, -1 and 1
    // become 0.1, -0.9 and 1.1. The loaded values are kept apart and stay as they were.
    d.apply_tuning(0.25f, 0.1f);
    EXPECT_TRUE(same_bits(d.cascade_threshold, 0.25f));
    EXPECT_TRUE(same_bits(d.node_value_offset, 0.1f));
    const float loaded[3] = {0.0f, -1.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(same_bits(d.node_value[i], loaded[i] + 0.1f)) << i;
        EXPECT_TRUE(same_bits(d.node_value_loaded[i], loaded[i])) << i;
    }
    // The sum starts again from the loaded values, so -1 becomes -1.3. Adding to the values
    // already tuned would give -1.2.
    d.apply_tuning(0.0f, -0.3f);  // offsets do not accumulate
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(same_bits(d.node_value[i], loaded[i] + -0.3f)) << i;
}

}  // namespace
