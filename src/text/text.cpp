/*
 * Byte-level helpers for trimming, taking base names, deriving an output prefix, replacing bytes a
 * Windows file name cannot hold, and appending decimals.
 */
#include "text/text.h"

#include <charconv>
#include <cstring>

std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Byte 0 is not trimmed; a text made only of trimmable bytes gives an empty view.
    while (begin < end && isTrimmable(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && isTrimmable(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string baseNameOf(const std::string &path) {
    // From the end, a byte at a time: every file's report asks.
    std::size_t start = path.size();
    // "C:Disc_05.txt" gives "Disc_05.txt", since the drive colon also ends the search.
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\' && path[start - 1] != ':')
        --start;
    return path.substr(start);
}

std::string outputPrefixOf(const std::string &path) {
    std::string base = baseNameOf(path);
    // "D:\Lists\Disc_05.txt" gives "Disc"; "Disc.txt", with no underscore, stays "Disc.txt",
    // extension and all.
    std::size_t underscore = base.rfind('_');
    if (underscore != std::string::npos) base.resize(underscore);
    return fitForFileName(base);
}

bool unfitForFileName(unsigned char byte) {
    // Byte 0 and 0x7F fall outside this range and pass unchanged.
    if (byte >= 0x01 && byte <= 0x1F) return true;
    switch (byte) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*': return true;
    default: return false;
    }
}

void appendFitForFileName(std::string &name, std::string_view text) {
    for (char c : text)
        name += unfitForFileName(static_cast<unsigned char>(c)) ? '_' : c;
}

std::string fitForFileName(std::string_view text) {
    std::string fit;
    appendFitForFileName(fit, text);
    return fit;
}

void appendDecimal(std::string &text, std::uint64_t number) {
    char digits[24];
    // 24 bytes hold the 20 digits of the largest 64-bit value, so to_chars cannot run short.
    auto result = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, result.ptr);
}
