// Forms of the text helpers that only the tests use: the zero-terminated
// trim and comparison of the original design, held to the same rules as the
// program's own helpers, outside the program's interface.
#pragma once

#include "text/text.h"

#include <cstring>
#include <string_view>

namespace support {

// Trims a zero-terminated string in place and returns it.
inline char *trimInPlace(char *text) {
    std::size_t length = std::strlen(text);
    std::string_view kept = trimmed(std::string_view(text, length));
    if (kept.size() != length) {
        std::memmove(text, kept.data(), kept.size());
        text[kept.size()] = '\0';
    }
    return text;
}

// 0 when the strings are equal with A to Z folded to lower case; otherwise
// the difference of the first differing folded bytes (as unsigned values).
inline int compareIgnoreAsciiCase(const char *a, const char *b) {
    const auto *left = reinterpret_cast<const unsigned char *>(a);
    const auto *right = reinterpret_cast<const unsigned char *>(b);
    while (*left != '\0' && foldAsciiCase(*left) == foldAsciiCase(*right)) {
        ++left;
        ++right;
    }
    return foldAsciiCase(*left) - foldAsciiCase(*right);
}

} // namespace support
