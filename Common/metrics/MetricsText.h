#pragma once
// The text rules the endpoint's request gate and its exposition share: ASCII case folding (HTTP
// header names and media types are case-insensitive) and trimming the blanks around a header
// value or a media-type parameter.
#include <cstddef>
#include <string_view>

namespace metricstext {

inline char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal but for the case of ASCII letters.
inline bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// Without the spaces and tabs at either end.
inline std::string_view Trim(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    const std::size_t stop = text.find_last_not_of(" \t");
    return text.substr(start, stop - start + 1);
}

}  // namespace metricstext
