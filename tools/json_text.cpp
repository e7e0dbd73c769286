/*
 * Appends numbers and quoted strings to a growing JSON text. Both functions only add to the end of
 * out, so callers can mix them with their own punctuation.
 */
#include "json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

void AppendJsonNumber(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
    } else {
        char text[32];
        auto result = std::to_chars(text, text + sizeof text, value);
        // to_chars writes no terminating zero, so the end pointer it returns marks the length.
        out.append(text, result.ptr);
    }
}

void AppendJsonString(std::string& out, const std::string& utf8) {
    out += '"';
    for (unsigned char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    // Bytes from 0x80 up also pass unchanged, which keeps UTF-8 sequences whole.
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}
