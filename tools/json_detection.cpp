/*
 * Builds one detection as JSON text by plain string concatenation. format_json_detection passes
 * the path through json_string, which walks it byte by byte and asks utf8_sequence_length about
 * every byte from 0x80 up, and passes the score through format_score. Nothing here keeps state, so
 * the calls are independent of each other.
 */
#include "tools/json_detection.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace zelnor {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 if none starts there.
size_t utf8_sequence_length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // The caller must pass i below text.size(); only the later bytes are checked against the end.
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t code = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, so the
    // overlong test below needs no two-byte case.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not valid UTF-8.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

std::string format_score(double score) {
    // printf would spell these values "inf" and "nan", which are not JSON, so they are handled
    // before the formatting.
    if (std::isinf(score)) return score > 0 ? "1e999" : "-1e999";
    if (std::isnan(score)) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", score);
    return text;
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = utf8_sequence_length(text, i);
            if (length == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

std::string format_json_detection(const std::string& input, bool is_video, int frame_number,
                                  const DetectionBox& box) {
    // A still image gets frame 0 whatever frame_number holds.
    return "{\"input\": " + json_string(input) + ", \"kind\": \"" +
           (is_video ? "video" : "image") + "\", \"frame\": " +
           std::to_string(is_video ? frame_number : 0) + ", \"left\": " + std::to_string(box.left) +
           ", \"top\": " + std::to_string(box.top) + ", \"width\": " + std::to_string(box.width) +
           ", \"height\": " + std::to_string(box.height) + ", \"score\": " +
           format_score(box.score) + "}";
}

}  // namespace zelnor
