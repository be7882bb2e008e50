/*
 * Renders strings and numbers as JSON text, keeping no state between calls. JsonString goes
 * through the bytes and passes those from 0x80 up to Utf8Sequence, whose code point
 * AppendCodePoint writes as one or two escapes.
 */
#include "Common/journal/JournalJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

void AppendEscape(std::string& out, uint32_t unit) {
    // Backslash, u, four digits and the terminator take 7 bytes; the mask below keeps it to four
    // digits.
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(unit & 0xFFFF));
    out += text;
}

void AppendCodePoint(std::string& out, uint32_t code) {
    if (code < 0x10000) {
        AppendEscape(out, code);
        return;
    }
    // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
    code -= 0x10000;
    AppendEscape(out, 0xD800 + (code >> 10));
    AppendEscape(out, 0xDC00 + (code & 0x3FF));
}

// Length of the valid UTF-8 sequence at text[at] (2..4) and its code point; 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8Sequence(std::string_view text, size_t at, uint32_t& code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before any byte past it is read.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // The bytes E0 80 80 decode to 0, below the 0x800 that three bytes must reach, so they are
    // refused as overlong.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (uint32_t code = 0; const size_t length = Utf8Sequence(text, i, code)) {
            AppendCodePoint(out, code);
            // The loop's own increment steps over the last byte of the sequence.
            i += length - 1;
        } else {
            AppendEscape(out, c);  // the byte as a Latin-1 character
        }
    }
    out += '"';
    return out;
}

std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    // The shortest form of a double needs at most 24 characters, so the conversion fits.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string JsonInteger(int64_t value) { return std::to_string(value); }
