#pragma once
// Small strict parsers shared by the evaluator's file readers. Every reader
// reports bad input as "<file>:<line>: <what is wrong>", so the user can find
// the line; nothing here throws.
#include <string>
#include <vector>

namespace zelnor {

// Reads every line of a text file, without line ends ("\n" or "\r\n") and
// without a leading UTF-8 byte-order mark.
// Returns false and sets error when the file cannot be opened or read.
bool read_text_lines(const std::string& path, std::vector<std::string>& lines, std::string& error);

// Removes leading and trailing spaces and tabs.
std::string trim_blanks(const std::string& text);

// Splits at every comma; fields are trimmed.
std::vector<std::string> split_fields(const std::string& line);

// True when the line's fields, trimmed, are exactly those of header.
bool is_header(const std::string& line, const std::string& header);

// Splits a line whose first field is a source path that may itself contain
// commas: the last numeric_count fields are numbers, everything before them
// is the path (surrounding double quotes removed). Returns false when the
// line has fewer than numeric_count + 1 fields.
bool split_source_line(const std::string& line, size_t numeric_count, std::string& source,
                       std::vector<std::string>& numbers);

// A finite decimal number taking the whole field.
bool parse_real(const std::string& field, double& value);

// A decimal integer taking the whole field, within the range of int.
bool parse_integer(const std::string& field, int& value);

// "<path>:<line_number>: <message>"
std::string line_error(const std::string& path, size_t line_number, const std::string& message);

}  // namespace zelnor
