#pragma once
// The JSON texts of the journal's lines: strings and numbers as JSON writes them.
//
// Strings come out as pure ASCII whatever they hold: quotes and backslashes escaped, control
// characters and DEL as \uXXXX (\n, \r, \t, \b, \f by their short forms), valid UTF-8 sequences
// as \uXXXX escapes (a surrogate pair above U+FFFF), and a byte that is not part of valid UTF-8
// (a text from a Windows installation, a cut sequence) as the Latin-1 character of that byte.
// So a journal line is always valid JSON and valid UTF-8, and nothing typed into a comment can
// end the line or the string early.
#include <cstdint>
#include <string>
#include <string_view>

// The string with its enclosing quotes.
std::string JsonString(std::string_view text);
// Shortest text that reads back as the same double; "null" for NaN and infinities (JSON has
// neither).
std::string JsonNumber(double value);
std::string JsonInteger(int64_t value);
