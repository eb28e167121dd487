/*
 * Turns the text after a model's numbers into a ModelRunSettings and back. read_run_settings()
 * gathers the rest of the open file and hands it to parse_run_settings(), which fills a local copy
 * line by line and assigns the caller's settings once the whole section has been accepted.
 * run_settings_text() writes the line forms that the parser reads.
 */
#include "detector/model_run_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace zelnor {

namespace {

// A trailing section is a few short lines; anything longer is not read.
constexpr size_t kMaxSectionBytes = 1 << 16;
constexpr int32_t kMostBoxScale = 8;

// Digits alone pass, so a sign or a decimal point is refused. At most four of them keep atoi()
// within 0 to 9999, where it cannot overflow.
bool parse_cells(const std::string& text, int32_t& value) {
    if (text.empty() || text.size() > 4) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    value = std::atoi(text.c_str());
    return true;
}

// The whole text has to be used up by strtof(). It also accepts "inf" and "nan", hence the
// isfinite() test. errno is cleared first because a success leaves an old value in place.
bool parse_finite(const std::string& text, float& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace

bool parse_run_settings(const std::string& text, ModelRunSettings& settings, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    // Whitespace (the line end after the last number) may come first.
    while (std::getline(lines, line) && line.find_first_not_of(" \t\r") == std::string::npos) {
    }
    std::istringstream header(line);
    std::string word;
    // Without the header the result is true and settings keep what the caller passed in.
    if (!(header >> word) || word != kRunSettingsHeader) return true;  // no section: nothing declared
    ModelRunSettings read;
    int32_t number = 1;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream fields(line);
        std::string key;
        if (!(fields >> key)) continue;
        std::string first;
        std::string second;
        std::string extra;
        // Missing words leave their strings empty: "padding 2" fails on the empty second, "padding
        // 2 2 2" on the filled extra.
        fields >> first >> second >> extra;
        const std::string where = "run settings line " + std::to_string(number) + " (\"" + line + "\"): ";
        if (key == "padding") {
            LevelPadding padding;
            if (!extra.empty() || !parse_cells(first, padding.cells_x) || !parse_cells(second, padding.cells_y)) {
                error = where + "padding needs two cell counts, columns and rows";
                return false;
            }
            // A repeated key overwrites the earlier one, so its last line counts.
            read.padding = padding;
        } else if (key == "box-scale") {
            int32_t scale = 0;
            if (!second.empty() || !parse_cells(first, scale) || scale < 1 || scale > kMostBoxScale) {
                error = where + "box-scale needs a whole number from 1 to " + std::to_string(kMostBoxScale);
                return false;
            }
            read.box_scale = scale;
        } else if (key == "threshold-range") {
            ThresholdRange range;
            if (!extra.empty() || !parse_finite(first, range.low) || !parse_finite(second, range.high) ||
                !(range.low <= range.high)) {
                error = where + "threshold-range needs two finite numbers, the low end first";
                return false;
            }
            read.threshold_range = range;
        }
    }
    settings = read;
    return true;
}

bool read_run_settings(std::FILE* file, ModelRunSettings& settings, std::string& error) {
    std::string text;
    char chunk[4096];
    size_t got = 0;
    while (text.size() < kMaxSectionBytes && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    // fread() returns 0 both at the end and on an error; ferror() tells them apart.
    if (std::ferror(file) != 0) {
        error = std::string("the run settings cannot be read: ") + std::strerror(errno);
        return false;
    }
    // NUL padding after the model ends the text.
    text.resize(std::strlen(text.c_str()));
    return parse_run_settings(text, settings, error);
}

std::string run_settings_text(const ModelRunSettings& settings) {
    std::ostringstream text;
    text << kRunSettingsHeader << "\n";
    text << "padding " << settings.padding.cells_x << " " << settings.padding.cells_y << "\n";
    if (settings.threshold_range) {
        // Nine significant digits bring a float back to the same value when read again.
        text.precision(9);
        text << "threshold-range " << settings.threshold_range->low << " " << settings.threshold_range->high << "\n";
    }
    if (settings.box_scale != 1) text << "box-scale " << settings.box_scale << "\n";
    return text.str();
}

}  // namespace zelnor
