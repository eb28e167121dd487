/*
 * Parses one line into a map of named values with a cursor that moves forward through the text.
 * The object parser asks for punctuation with take, reads a key with parse_string and a value with
 * parse_value, and repeats while commas follow. The helpers share the cursor, so each must stop
 * exactly after what it consumed for the next to work. The first failure sets the reason and is
 * passed straight up.
 */
#include "eval/json_line.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zelnor {

namespace {

// Cursor over the line; each parse_* leaves pos after what it read.
struct JsonCursor {
    // A reference, not a copy, so the line must outlive the cursor.
    const std::string& text;
    size_t pos = 0;

    void skip_blanks() {
        while (pos < text.size() && std::strchr(" \t\r\n", text[pos]) != nullptr) ++pos;
    }
    // Consumes c only when it is the next character after blanks. On a mismatch that character
    // stays, so a caller can try another one, as the object parser does with a comma and then a
    // closing brace.
    bool take(char c) {
        skip_blanks();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
};

// Writes code as one, two or three bytes by size. 0xE9 is below 0x800 and gives 0xC3 0xA9; 0x20AC
// gives 0xE2 0x82 0xAC.
void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool parse_string(JsonCursor& cursor, std::string& out, std::string& error) {
    if (!cursor.take('"')) {
        error = "expected a string";
        return false;
    }
    out.clear();
    const std::string& text = cursor.text;
    while (cursor.pos < text.size()) {
        // Blanks count inside a string, so characters are read directly here and not through take.
        const char c = text[cursor.pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape, and leaving the loop reports it as an
        // unterminated string.
        if (cursor.pos >= text.size()) break;
        const char escaped = text[cursor.pos++];
        switch (escaped) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // A shorter rest would make hex shorter than the four characters that the end
                // check below assumes.
                if (cursor.pos + 4 > text.size()) {
                    error = "bad \\u escape";
                    return false;
                }
                const std::string hex = text.substr(cursor.pos, 4);
                char* end = nullptr;
                const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
                // The conversion stops at the first character that is not a hex digit, so for 12g4
                // end falls short of the fourth character and the escape is refused.
                if (end != hex.c_str() + 4) {
                    error = "bad \\u escape";
                    return false;
                }
                append_utf8(out, static_cast<unsigned>(code));
                cursor.pos += 4;
                break;
            }
            default:
                error = "bad escape in a string";
                return false;
        }
    }
    error = "unterminated string";
    return false;
}

bool parse_value(JsonCursor& cursor, JsonValue& value, std::string& error) {
    cursor.skip_blanks();
    const std::string& text = cursor.text;
    if (cursor.pos >= text.size()) {
        error = "expected a value";
        return false;
    }
    // Only looked at, not consumed, because parse_string expects to take the opening quote itself.
    const char c = text[cursor.pos];
    if (c == '"') {
        value.kind = JsonValue::Kind::kString;
        return parse_string(cursor, value.text, error);
    }
    if (c == '{' || c == '[') {
        error = "nested objects and arrays are not supported";
        return false;
    }
    for (const char* literal : {"true", "false", "null"}) {
        // Only the start of the remaining text is compared. Letters directly after a literal, as
        // in trueish, are refused later, when the object parser finds neither a comma nor a
        // closing brace.
        if (text.compare(cursor.pos, std::strlen(literal), literal) == 0) {
            value.kind = JsonValue::Kind::kLiteral;
            value.text = literal;
            cursor.pos += std::strlen(literal);
            return true;
        }
    }
    const char* start = text.c_str() + cursor.pos;
    char* end = nullptr;
    value.number = std::strtod(start, &end);
    // Text that is no number leaves end at start. The finite test also refuses nan, inf and values
    // that overflow, such as 1e999.
    if (end == start || !std::isfinite(value.number)) {
        error = "expected a value";
        return false;
    }
    value.kind = JsonValue::Kind::kNumber;
    // The spelling is kept beside the parsed number; for 0.50 followed by a comma, text is 0.50
    // and the cursor moves on by four to the comma.
    value.text.assign(start, static_cast<size_t>(end - start));
    cursor.pos += static_cast<size_t>(end - start);
    return true;
}

}  // namespace

bool parse_flat_json_object(const std::string& line, std::map<std::string, JsonValue>& fields,
                            std::string& error) {
    JsonCursor cursor{line};
    fields.clear();
    if (!cursor.take('{')) {
        error = "expected '{'";
        return false;
    }
    // An empty object skips the loop, which otherwise demands at least one pair. For the same
    // reason a comma before the closing brace fails, as another key must follow it.
    if (!cursor.take('}')) {
        do {
            std::string key;
            JsonValue value;
            if (!parse_string(cursor, key, error)) return false;
            if (!cursor.take(':')) {
                error = "expected ':' after \"" + key + "\"";
                return false;
            }
            if (!parse_value(cursor, value, error)) return false;
            // Stored as soon as it is read, so after a failure fields holds the pairs before the
            // bad one.
            fields[key] = value;
        } while (cursor.take(','));
        if (!cursor.take('}')) {
            error = "expected ',' or '}'";
            return false;
        }
    }
    cursor.skip_blanks();
    if (cursor.pos != line.size()) {
        error = "unexpected text after the object";
        return false;
    }
    return true;
}

}  // namespace zelnor
