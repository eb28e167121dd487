/*
 * Reads text files into lines and takes CSV rows apart for the readers. Fields come out trimmed,
 * which the number parsers count on because they demand that the whole field is used. The parsers
 * and the splitter report failure by returning false and leave the wording to the caller, who can
 * add the line number with line_error.
 */
#include "eval/text_fields.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace zelnor {

bool read_text_lines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    // Binary mode hands over line ends unchanged on every platform, so the carriage return is
    // removed by hand below.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    lines.clear();
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Some editors start a UTF-8 file with a byte-order mark; it is not text.
        if (lines.empty() && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        lines.push_back(line);
    }
    // Reaching the end of the file also stops the loop; only bad tells a real read error from
    // that.
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

std::string trim_blanks(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        // For the last field comma is npos, and the oversized length is cut to the end of the
        // line. A trailing comma yields one more, empty field.
        fields.push_back(trim_blanks(line.substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

bool is_header(const std::string& line, const std::string& header) {
    return split_fields(line) == split_fields(header);
}

// Works from the right because only the source may contain commas. For a,b.png,3,10 with two
// numbers, it peels off 10, then 3, and leaves a,b.png as the source.
bool split_source_line(const std::string& line, size_t numeric_count, std::string& source,
                       std::vector<std::string>& numbers) {
    size_t end = line.size();
    std::vector<std::string> reversed;
    for (size_t i = 0; i < numeric_count; ++i) {
        if (end == 0) return false;
        const size_t comma = line.rfind(',', end - 1);
        if (comma == std::string::npos) return false;
        reversed.push_back(trim_blanks(line.substr(comma + 1, end - comma - 1)));
        end = comma;
    }
    // The fields were collected last to first, so they are turned round to match the column order.
    numbers.assign(reversed.rbegin(), reversed.rend());
    source = trim_blanks(line.substr(0, end));
    if (source.size() >= 2 && source.front() == '"' && source.back() == '"') {
        source = source.substr(1, source.size() - 2);
    }
    return true;
}

bool parse_real(const std::string& field, double& value) {
    if (field.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old value would look like a
    // failure.
    errno = 0;
    const double parsed = std::strtod(field.c_str(), &end);
    // The end test refuses trailing text such as 12px. value is written only on success.
    if (end != field.c_str() + field.size() || errno == ERANGE || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

bool parse_integer(const std::string& field, int& value) {
    if (field.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Where long is wider than int, 3000000000 parses without a range error, so the int limits are
    // tested separately before the cast.
    const long parsed = std::strtol(field.c_str(), &end, 10);
    if (end != field.c_str() + field.size() || errno == ERANGE || parsed < INT_MIN ||
        parsed > INT_MAX) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

std::string line_error(const std::string& path, size_t line_number, const std::string& message) {
    return path + ":" + std::to_string(line_number) + ": " + message;
}

}  // namespace zelnor
