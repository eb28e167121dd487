// The option grammar every tool shares: how arguments split into options and
// operands, and the errors that end a command line.
#include "cli/option_parser.h"

#include <gtest/gtest.h>

using namespace zelnor;

namespace {

// An entry with only a name takes a value; the false makes --json a flag. Both tables of command
// lines below are split with these three.
const std::vector<OptionSpec> kSpecs = {{"--model"}, {"--truth"}, {"--json", false}};

// Options as "name=value" (flags as "name") and operands, for compact expectations.
std::vector<std::string> options_of(const SplitArguments& split) {
    std::vector<std::string> given;
    for (const GivenOption& option : split.options) {
        // Only a --json without a value is written bare. An option given an empty value keeps its
        // equals sign, so "--model=" stays distinct from a flag in the expectations.
        given.push_back(option.value.empty() && option.name == "--json" ? option.name
                                                                        : option.name + "=" + option.value);
    }
    return given;
}

TEST(OptionParser, SplitsEveryToolsArgumentsTheSameWay) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> options;
        std::vector<std::string> operands;
    };
    // An option that needs a value takes the next argument whatever it looks like, so in "--model
    // --json" no flag is set. Operands may stand between options, and after "--" even a --model
    // without a value is a plain operand.
    const Case cases[] = {
        {"value as the next argument", {"--model", "m.txt"}, {"--model=m.txt"}, {}},
        {"value after =", {"--model=m.txt"}, {"--model=m.txt"}, {}},
        {"value after = may hold =", {"--model=a=b"}, {"--model=a=b"}, {}},
        {"empty value after =", {"--model="}, {"--model="}, {}},
        {"value may start with -", {"--model", "-0.5"}, {"--model=-0.5"}, {}},
        {"value may look like an option", {"--model", "--json"}, {"--model=--json"}, {}},
        {"flag", {"--json", "a.png"}, {"--json"}, {"a.png"}},
        {"repeated options kept in order", {"--truth", "a", "x", "--truth=b"}, {"--truth=a", "--truth=b"}, {"x"}},
        {"lone - is an operand", {"-"}, {}, {"-"}},
        {"-- ends the options", {"a", "--", "--json", "--model"}, {}, {"a", "--json", "--model"}},
        {"only the first -- ends them", {"--", "--"}, {}, {"--"}},
        {"nothing", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const SplitArguments split = split_options(c.args, kSpecs);
        // Checked along with the lists, since a split that stopped with an error could still have
        // collected the expected options.
        EXPECT_EQ(split.error, "") << c.what;
        EXPECT_EQ(options_of(split), c.options) << c.what;
        EXPECT_EQ(split.operands, c.operands) << c.what;
    }
}

TEST(OptionParser, ReportsTheSameErrorsForEveryTool) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* error;
    };
    // Position decides how a leading minus is read: "-5" on its own is an unknown option, while
    // the table above accepts "-0.5" as the value of --model. Names are not completed either, so
    // "--mod" does not stand for "--model".
    const Case cases[] = {
        {"unknown option", {"--fast", "1"}, "unknown option --fast"},
        {"unknown option with a value", {"--fast=1"}, "unknown option --fast"},
        {"unknown short option", {"-x"}, "unknown option -x"},
        {"negative number where an operand goes", {"-5"}, "unknown option -5"},
        {"value missing at the end", {"a", "--model"}, "--model needs a value"},
        {"flag given a value", {"--json=yes"}, "--json takes no value"},
        {"first error wins", {"--json=1", "--fast"}, "--json takes no value"},
        {"option names match exactly", {"--mod", "m"}, "unknown option --mod"},
    };
    for (const Case& c : cases) {
        // Only the error is compared; what options and operands hold after an error is not fixed
        // by this test.
        EXPECT_EQ(split_options(c.args, kSpecs).error, c.error) << c.what;
    }
}

TEST(OptionParser, WholeNumbersAreDigitsInRange) {
    struct Case {
        const char* text;
        bool accepted;
        long long value;
    };
    // Both bounds belong to the range, so 1024 passes and 1025 does not. "-0" is refused although
    // its value is in range, because a sign is no digit. The last text is too large for a long
    // long and must be refused, not wrapped into some smaller number.
    const Case cases[] = {
        {"0", true, 0},       {"7", true, 7},         {"1024", true, 1024}, {"1025", false, 0},
        {"-1", false, 0},     {"-0", false, 0},       {"+5", false, 0},     {" 5", false, 0},
        {"5 ", false, 0},     {"5x", false, 0},       {"", false, 0},       {"0x10", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        // The start value lies outside 0 to 1024, so the check below notices if a refused text
        // still changes the output variable.
        long long value = -42;
        EXPECT_EQ(parse_whole_number(c.text, 0, 1024, value), c.accepted) << c.text;
        EXPECT_EQ(value, c.accepted ? c.value : -42) << c.text;
    }
    EXPECT_EQ(whole_number_error("--threads", 1, 64, "x"), "--threads needs a whole number from 1 to 64, not \"x\"");
}

}  // namespace
