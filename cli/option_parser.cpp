/*
 * Cuts command-line arguments into options and operands, and turns option texts into checked
 * numbers. Splitting looks only at the form of an argument and at the caller's specs; the values
 * stay text until a tool passes them to one of the parse functions. Those write their result only
 * after every check has passed, so a default set beforehand survives a refused text. The error
 * builders word the messages for refused numbers.
 */
#include "cli/option_parser.h"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace zelnor {

std::vector<OptionSpec> value_options(std::initializer_list<const char*> names) {
    std::vector<OptionSpec> specs;
    for (const char* name : names) specs.push_back(OptionSpec{name, true});
    return specs;
}

SplitArguments split_options(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
    SplitArguments split;
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The size test makes "-" and an empty argument operands. A negative number in operand
        // position, such as -0.5, is looked up as an option unless "--" came before it.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            split.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const size_t equals = arg.find('=');
        // Without "=" the position is npos and the name is the whole argument; "--threads=4" gives
        // "--threads".
        const std::string name = arg.substr(0, equals);
        const OptionSpec* matched = nullptr;
        for (const OptionSpec& known : specs) {
            if (known.name == name) matched = &known;
        }
        if (matched == nullptr) {
            split.error = "unknown option " + name;
            return split;
        }
        GivenOption given{name, ""};
        if (!matched->takes_value) {
            if (equals != std::string::npos) {
                split.error = name + " takes no value";
                return split;
            }
        } else if (equals != std::string::npos) {
            given.value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The increment consumes the next argument whatever it looks like, so even "--" is
            // taken as the value here and does not end the options.
            given.value = args[++i];
        } else {
            split.error = name + " needs a value";
            return split;
        }
        split.options.push_back(given);
    }
    return split;
}

bool parse_whole_number(const std::string& text, long long least, long long most, long long& value) {
    // strtoll itself would skip leading spaces and accept a sign, so the first character must be a
    // digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    // On overflow strtoll returns a clamped value that could still lie within the limits, so errno
    // decides; it is cleared above because strtoll never resets it.
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || parsed < least || parsed > most) return false;
    value = parsed;
    return true;
}

namespace {

// The "C" locale's number reading: a desktop program runs in the user's
// locale, where strtof may take "," for the decimal point, and numbers must
// read the same everywhere.
locale_t c_locale() {
    // Created on the first call and kept for the whole run; a null result makes parse_finite()
    // refuse every text.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

template <typename Real>
bool parse_finite(const std::string& text, Real& value) {
    if (text.empty() || c_locale() == static_cast<locale_t>(nullptr)) return false;
    char* end = nullptr;
    errno = 0;
    const Real parsed = std::is_same_v<Real, float> ? strtof_l(text.c_str(), &end, c_locale())
                                                    : strtod_l(text.c_str(), &end, c_locale());
    // The finite test is needed besides ERANGE, because "inf" and "nan" are valid input to strtof
    // and set no error.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace

bool parse_finite_float(const std::string& text, float& value) { return parse_finite(text, value); }

bool parse_finite_double(const std::string& text, double& value) { return parse_finite(text, value); }

bool parse_cell_padding(const std::string& text, LevelPadding& padding) {
    constexpr long long kMostCells = 1000;
    const size_t comma = text.find(',');
    long long x = 0;
    long long y = 0;
    if (!parse_whole_number(text.substr(0, comma), 0, kMostCells, x)) return false;
    // A lone number serves both directions: "4" gives 4 and 4, "2,3" gives 2 and 3. "4," is
    // refused, as the part after the comma is empty.
    y = x;
    if (comma != std::string::npos && !parse_whole_number(text.substr(comma + 1), 0, kMostCells, y)) return false;
    padding.cells_x = static_cast<int32_t>(x);
    padding.cells_y = static_cast<int32_t>(y);
    return true;
}

std::string cell_padding_error(const std::string& name, const std::string& text) {
    return name + " needs cells as CX,CY or C (whole numbers from 0 to 1000), not \"" + text + "\"";
}

std::string whole_number_error(const std::string& name, long long least, long long most, const std::string& text) {
    return name + " needs a whole number from " + std::to_string(least) + " to " + std::to_string(most) +
           ", not \"" + text + "\"";
}

}  // namespace zelnor
