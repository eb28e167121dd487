#pragma once
// The one command-line grammar of every Zelnor tool. Each tool lists its
// options; split_options() cuts the arguments into options and operands the
// same way for all of them, and the tool then reads the options in the order
// given (later ones win, repeatable ones add up).
//
//   --name value  and  --name=value   an option that takes a value; the value
//                                     is taken as it is, even when it starts
//                                     with "-" (--offset -0.5)
//   --name                            a flag; --name=... is an error
//   --                                ends the options: everything after it
//                                     is an operand
//   -                                 (alone) an operand, as is anything not
//                                     starting with "-"
//
// Errors, each a single line the tool prints after its name before exiting
// with status 2: "unknown option --x", "--x needs a value",
// "--x takes no value", and for numbers whole_number_error().
#include <initializer_list>
#include <string>
#include <vector>

#include "pyramid/level_padding.h"

namespace zelnor {

struct OptionSpec {
    std::string name;  // with its dashes: "--threads"
    bool takes_value = true;
};

struct GivenOption {
    std::string name;   // as in its OptionSpec
    std::string value;  // empty for a flag
};

struct SplitArguments {
    std::vector<GivenOption> options;   // in the order given
    std::vector<std::string> operands;  // in the order given
    std::string error;                  // empty when the arguments fit the grammar
};

// OptionSpecs for options that all take a value.
std::vector<OptionSpec> value_options(std::initializer_list<const char*> names);

// args: the arguments after the program name. Stops at the first error.
SplitArguments split_options(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// A whole number in decimal digits only (no sign, no spaces) from least to
// most; false leaves value as it was.
bool parse_whole_number(const std::string& text, long long least, long long most, long long& value);

// A finite single-precision number as strtof reads it in the "C" locale
// (whatever locale the program runs in), with nothing after it: "1,5",
// "2abc", "", "nan", "inf" and values beyond float's range or below its
// smallest normal size are refused; false leaves value as it was. The one
// reading of the threshold and the offset, on the command line and in the
// dialog's edits.
bool parse_finite_float(const std::string& text, float& value);
// The same for a double-precision number.
bool parse_finite_double(const std::string& text, double& value);

// A padding in cells: "CX,CY" (columns left and right, rows above and
// below) or "C" for both, whole numbers from 0 to 1000; false leaves
// padding as it was.
bool parse_cell_padding(const std::string& text, LevelPadding& padding);

// "--x needs cells as CX,CY or C (whole numbers from 0 to 1000), not "TEXT"".
std::string cell_padding_error(const std::string& name, const std::string& text);

// "--x needs a whole number from LEAST to MOST, not "TEXT"".
std::string whole_number_error(const std::string& name, long long least, long long most, const std::string& text);

}  // namespace zelnor
