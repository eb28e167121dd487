#pragma once
// A reader for one line of JSON lines output: a flat object whose values are
// strings, numbers, true, false or null. Nested objects and arrays are
// refused; that is all the detection output ever holds. No exceptions.
#include <map>
#include <string>

namespace zelnor {

struct JsonValue {
    enum class Kind { kString, kNumber, kLiteral } kind = Kind::kLiteral;
    std::string text;     // the string, or the literal's spelling
    double number = 0.0;  // for kNumber
};

// Parses line into fields (a later duplicate key replaces an earlier one).
// Returns false with a short reason in error when line is not such an object.
bool parse_flat_json_object(const std::string& line, std::map<std::string, JsonValue>& fields,
                            std::string& error);

}  // namespace zelnor
