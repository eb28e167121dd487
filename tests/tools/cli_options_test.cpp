// Parsing of the zelnor-detect command line.
#include "tools/cli_options.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "base/parallel_for.h"

using namespace zelnor;

namespace {

TEST(CliOptions, DefaultsAreThoseOfTheDesktopDialog) {
    const CliParseResult parsed = parse_cli_options({"street.png"});
    ASSERT_EQ(parsed.request, CliRequest::run);
    const CliOptions& o = parsed.options;
    EXPECT_EQ(o.model_path, "");
    EXPECT_EQ(o.detection.threshold, 0.0f);
    EXPECT_EQ(o.detection.offset, 0.0f);
    EXPECT_EQ(o.output_dir, ".");
    EXPECT_FALSE(o.annotate || o.json || o.quiet);
    EXPECT_EQ(o.annotate_style, AnnotationStyle::readable);
    // Without --threads, thread_count() must resolve to the machine-dependent default, so the test
    // compares with the same function instead of a fixed number.
    EXPECT_EQ(o.detection.thread_count(), default_thread_count());
    EXPECT_GE(o.detection.thread_count(), 1);
    EXPECT_EQ(o.detection.min_height, 0.0);
    EXPECT_EQ(o.detection.border, 0.0);
    // Minus infinity as the lower limit lets through negative scores too, which a default of 0
    // would drop.
    EXPECT_EQ(o.detection.min_score, -std::numeric_limits<double>::infinity()) << "every box";
    EXPECT_EQ(o.inputs, std::vector<std::string>{"street.png"});
}

TEST(CliOptions, EveryOptionInBothSpellings) {
    // Both "--name value" and "--name=value" appear, with an input between the options. "-0.25"
    // follows --offset as a separate argument and must be read as its value, although it starts
    // with a dash.
    const CliParseResult parsed = parse_cli_options(
        {"--model", "m.txt", "a.png", "--threshold=-1.5", "--offset", "-0.25", "--output=out",
         "--annotate", "--annotate-style=dialog", "--json", "--quiet", "--threads", "3", "--min-height=25",
         "--border", "0.15", "--min-score", "12.5", "--", "--strange.avi", "-"});
    ASSERT_EQ(parsed.request, CliRequest::run) << parsed.error;
    const CliOptions& o = parsed.options;
    EXPECT_EQ(o.model_path, "m.txt");
    EXPECT_EQ(o.detection.threshold, -1.5f);
    EXPECT_EQ(o.detection.offset, -0.25f);
    EXPECT_EQ(o.output_dir, "out");
    EXPECT_TRUE(o.annotate && o.json && o.quiet);
    EXPECT_EQ(o.annotate_style, AnnotationStyle::dialog);
    EXPECT_EQ(o.detection.threads, 3);
    EXPECT_EQ(o.detection.min_height, 25.0);
    // 0.15 has no exact binary form, so it is compared in single precision with a tolerance of a
    // few units in the last place. The other numbers here, such as -1.5 and 12.5, are exact in
    // binary and can be compared with EXPECT_EQ.
    EXPECT_FLOAT_EQ(static_cast<float>(o.detection.border), 0.15f);
    EXPECT_EQ(o.detection.min_score, 12.5);
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.png", "--strange.avi", "-"}))
        << "inputs in order; after -- a leading '-' is part of a name";
}

TEST(CliOptions, HelpWinsOverEverythingElse) {
    EXPECT_EQ(parse_cli_options({"--help"}).request, CliRequest::help);
    // "--bogus" would be an error by itself; the result stays help because -h comes before it.
    EXPECT_EQ(parse_cli_options({"a.png", "-h", "--bogus"}).request, CliRequest::help);
    EXPECT_EQ(parse_cli_options({"--version"}).request, CliRequest::version);
    EXPECT_EQ(parse_cli_options({"a.png", "--version", "--bogus"}).request, CliRequest::version)
        << "like --help, --version needs nothing else and ignores what follows";
}

TEST(CliOptions, ACameraAloneIsAnInputAndMaxFramesLimitsEveryVideo) {
    const CliParseResult camera = parse_cli_options({"--camera", "2", "--max-frames=100"});
    ASSERT_EQ(camera.request, CliRequest::run) << camera.error;
    EXPECT_EQ(camera.options.camera, 2);
    EXPECT_EQ(camera.options.max_frames, 100);
    // The camera fills no entry in inputs, yet the request is run: the "no input given" check has
    // to count a camera as an input.
    EXPECT_TRUE(camera.options.inputs.empty());
    const CliParseResult files = parse_cli_options({"a.avi"});
    // The marker for no camera is -1 because 0 is a valid camera number.
    EXPECT_EQ(files.options.camera, -1) << "no camera unless asked for";
    // 0 can stand for no limit because --max-frames itself refuses 0, so a user's value cannot be
    // mistaken for it.
    EXPECT_EQ(files.options.max_frames, 0) << "every frame unless limited";
}

TEST(CliOptions, LiveInputsStallAndUpdateAfterStatedSeconds) {
    const CliParseResult defaults = parse_cli_options({"-"});
    ASSERT_EQ(defaults.request, CliRequest::run) << defaults.error;
    EXPECT_EQ(defaults.options.inputs, std::vector<std::string>{"-"}) << "standard input";
    EXPECT_EQ(defaults.options.stall_seconds, 10.0);
    EXPECT_EQ(defaults.options.update_seconds, 10.0);
    const CliParseResult given = parse_cli_options({"--stall-timeout", "2.5", "--update-every=0", "udp://x"});
    ASSERT_EQ(given.request, CliRequest::run) << given.error;
    EXPECT_EQ(given.options.stall_seconds, 2.5);
    EXPECT_EQ(given.options.update_seconds, 0.0) << "0: only at the end";
    // The two options differ at their lower end: a stall timeout of 0 is refused, while an update
    // interval of 0 is valid. "nan" has a row of its own because it compares false with both
    // limits, so a plain "below or above" test would let it pass.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"--stall-timeout", "0", "-"}, "--stall-timeout needs seconds from 0.1 to 86400, not \"0\""},
        {{"--stall-timeout", "nan", "-"}, "--stall-timeout needs seconds from 0.1 to 86400, not \"nan\""},
        {{"--update-every", "-1", "-"}, "--update-every needs seconds from 0 to 86400, not \"-1\""},
        {{"--update-every", "1e9", "-"}, "--update-every needs seconds from 0 to 86400, not \"1e9\""},
    };
    for (const auto& c : refused) {
        const CliParseResult parsed = parse_cli_options(c.args);
        EXPECT_EQ(parsed.request, CliRequest::error) << c.error;
        // The whole message is compared here, including the quoted value, so a change of wording
        // or limits must be made in this table too.
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(CliOptions, RefusesWhatCannotBeRun) {
    // Several rows sit just past a limit: 1025 threads, a height of 9.9. "1e60" and "1e300" are
    // finite as double but too large for float. "0.0001K" is 0.1024 bytes; cut to a whole number
    // it would become 0, which means no limit. "5000000T" is about 5.5e18 bytes, above 2^62 (about
    // 4.6e18) but still within int64_t, so an overflow check alone would not catch it.
    const struct {
        const char* reason;
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {"no input at all", {}, "no input given"},
        {"options but no input", {"--json", "--model", "m.txt"}, "no input given"},
        {"unknown option", {"--fast", "a.png"}, "unknown option --fast"},
        {"value missing at the end", {"a.png", "--model"}, "--model needs a value"},
        {"empty model path", {"--model=", "a.png"}, "--model needs a non-empty value"},
        {"flag given a value", {"--json=yes", "a.png"}, "--json takes no value"},
        {"threshold with trailing text", {"--threshold", "0.5x", "a.png"},
         "--threshold needs a finite single-precision number (-3.4028235e38 to 3.4028235e38), not \"0.5x\""},
        {"offset not finite", {"--offset", "inf", "a.png"}, "--offset needs a finite single-precision number"},
        {"offset out of float range", {"--offset", "1e60", "a.png"}, "--offset needs a finite single-precision number"},
        {"threshold beyond single precision", {"--threshold", "1e300", "a.png"},
         "--threshold needs a finite single-precision number (-3.4028235e38 to 3.4028235e38), not \"1e300\""},
        {"threads zero", {"--threads", "0", "a.png"}, "--threads needs a whole number from 1 to 1024"},
        {"unknown annotation style", {"--annotate-style", "red", "a.png"},
         "--annotate-style needs readable or dialog, not \"red\""},
        {"threads negative", {"--threads", "-2", "a.png"}, "--threads needs a whole number"},
        {"threads above the limit", {"--threads", "1025", "a.png"}, "--threads needs a whole number"},
        {"threads not whole", {"--threads", "2.5", "a.png"}, "--threads needs a whole number"},
        {"minimum height below a pixel", {"--min-height", "0.5", "a.png"}, "--min-height needs a height in pixels"},
        {"minimum height enlarging more than 5 times", {"--min-height", "9.9", "a.png"},
         "--min-height needs a height in pixels from 10 to 1000, not \"9.9\""},
        {"memory size without a unit", {"--max-memory", "4096", "a.png"},
         "--max-memory needs a size such as 800M or 4G (0 for no limit), not \"4096\""},
        {"memory size negative", {"--max-memory", "-1G", "a.png"}, "--max-memory needs a size"},
        {"memory size with an unknown unit", {"--max-memory", "4X", "a.png"}, "--max-memory needs a size"},
        {"memory size with text after the unit", {"--max-memory", "4Gb", "a.png"}, "--max-memory needs a size"},
        {"memory size below a byte", {"--max-memory", "0.0001K", "a.png"}, "--max-memory needs a size"},
        {"memory size beyond 2^62 bytes", {"--max-memory", "5000000T", "a.png"}, "--max-memory needs a size"},
        {"border beyond the frame's own size", {"--border", "1.5", "a.png"}, "--border needs a share from 0 to 1"},
        {"minimum score not a number", {"--min-score", "nan", "a.png"}, "--min-score needs a finite number"},
        {"negative camera", {"--camera", "-1"}, "--camera needs a whole number from 0 to 1023"},
        {"camera not a number", {"--camera", "front"}, "--camera needs a whole number"},
        {"no frames at all", {"--max-frames", "0", "a.avi"}, "--max-frames needs a whole number from 1"},
        {"frames not whole", {"--max-frames", "2.5", "a.avi"}, "--max-frames needs a whole number"},
    };
    for (const auto& c : cases) {
        const CliParseResult parsed = parse_cli_options(c.args);
        EXPECT_EQ(parsed.request, CliRequest::error) << c.reason;
        // rfind with position 0 can match only at the start, so this is a "starts with" test. A
        // row may therefore give just the beginning of the message: "--threads needs a whole
        // number" also matches when the limits and the value follow.
        EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << c.reason << ": " << parsed.error;
    }
}

TEST(CliOptions, MaxMemoryTakesSizesInPowersOf1024AndRefineIsAFlag) {
    // Units are powers of 1024 even when written "TB", and a lower-case "g" is accepted. "1.5g" is
    // 1.5 * 2^30 = 3 * 2^29 = 1610612736 bytes. The expected values are widened to int64_t before
    // the shift, since 4 << 30 does not fit a 32-bit int.
    const struct {
        const char* value;
        int64_t bytes;
    } sizes[] = {{"0", 0},
                 {"800M", int64_t{800} << 20},
                 {"4G", int64_t{4} << 30},
                 {"1.5g", int64_t{3} << 29},
                 {"512KiB", int64_t{512} << 10},
                 {"2TB", int64_t{2} << 40}};
    for (const auto& c : sizes) {
        const CliParseResult parsed = parse_cli_options({"--max-memory", c.value, "a.png"});
        ASSERT_EQ(parsed.request, CliRequest::run) << c.value << ": " << parsed.error;
        // An unset optional never equals a number, so the "0" row also proves that an explicit 0
        // is stored and not treated as if the option were missing.
        EXPECT_EQ(parsed.options.detection.max_memory, c.bytes) << c.value;
    }
    const CliOptions defaults = parse_cli_options({"a.png"}).options;
    EXPECT_FALSE(defaults.detection.max_memory.has_value()) << "the library's own budget unless given";
    EXPECT_FALSE(defaults.detection.refine) << "the plain boxes unless asked for";
    EXPECT_TRUE(parse_cli_options({"--refine", "a.png"}).options.detection.refine);
    // 10 is the lowest height accepted; the table of refused values has 9.9 just below it.
    EXPECT_EQ(parse_cli_options({"--min-height", "10", "a.png"}).options.detection.min_height, 10.0);
}

TEST(CliOptions, PaddingIsCellsAroundEveryLevel) {
    const struct {
        const char* why;
        const char* value;
        LevelPadding want;
    } valid[] = {{"columns and rows", "2,4", {2, 4}},
                 {"one number for both", "3", {3, 3}},
                 {"rows only", "0,6", {0, 6}},
                 {"large numbers are the model's to refuse", "1000,1000", {1000, 1000}}};
    // A single number fills both directions, so "3" gives 3 cells in x and 3 in y. With two
    // numbers the first is x: "2,4" gives 2 and 4.
    for (const auto& c : valid) {
        const CliParseResult parsed = parse_cli_options({"--padding", c.value, "a.png"});
        ASSERT_EQ(parsed.request, CliRequest::run) << c.why << ": " << parsed.error;
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(parsed.options.detection.padding.has_value()) << c.why;
        EXPECT_EQ(parsed.options.detection.padding->cells_x, c.want.cells_x) << c.why;
        EXPECT_EQ(parsed.options.detection.padding->cells_y, c.want.cells_y) << c.why;
    }
    EXPECT_FALSE(parse_cli_options({"a.png"}).options.detection.padding.has_value())
        << "unset: the model's own padding";
    // An explicit 0 must stay distinct from no option at all: the optional holds a value whose
    // any() is false, whereas an unset one leaves the choice to the model. has_value() is tested
    // first so that the dereference is valid.
    const std::optional<LevelPadding> none = parse_cli_options({"--padding", "0", "a.png"}).options.detection.padding;
    EXPECT_TRUE(none.has_value() && !none->any()) << "none when asked for";
    // 1001 is one past the limit, while 1000 is accepted above. "-1,2" is taken as the option's
    // value despite its dash, so the message complains about the cells and not about an unknown
    // option.
    for (const char* bad : {"", "-1,2", "2,", ",2", "2,4,6", "1.5", "2;4", "1001", "x"}) {
        const CliParseResult parsed = parse_cli_options({"--padding", bad, "a.png"});
        EXPECT_EQ(parsed.request, CliRequest::error) << bad;
        EXPECT_EQ(parsed.error, std::string("--padding needs cells as CX,CY or C (whole numbers from 0 to 1000), not \"") +
                                    bad + "\"");
    }
}

}  // namespace
