// Names are text: UTF-8 inside the tool, whatever the listing's encoding.
// A lone UTF-16 surrogate, which Windows names and UTF-16 listings may hold,
// gets the three-byte form UTF-8 would give it (WTF-8), so that it survives
// the way into UTF-8 and back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr char32_t NO_CHARACTER = 0xFFFFFFFF;

constexpr bool isSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
constexpr bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A character beyond the Basic Plane as UTF-16: its high and low surrogate.
struct SurrogatePair {
    char16_t high;
    char16_t low;
};
constexpr SurrogatePair surrogatesOf(char32_t character) {
    return {static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10)),
            static_cast<char16_t>(0xDC00 + ((character - 0x10000) & 0x3FF))};
}
// The character of a high and a low surrogate.
constexpr char32_t characterOf(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

void appendUtf8(std::string &text, char32_t character);
// The same into out, which holds 4 bytes; returns how many it wrote.
std::size_t writeUtf8(char32_t character, char *out);

// The character at text[at], well-formed UTF-8 or a WTF-8 surrogate; at
// moves past it. NO_CHARACTER for a byte that starts no such sequence (at
// moves past that byte alone).
char32_t decodeUtf8(std::string_view text, std::size_t &at);

// Where strict UTF-8 (no surrogates, no overlong forms) first fails in text;
// npos when the whole text is UTF-8.
std::size_t firstNonUtf8(std::string_view text);

// True for a byte inside a UTF-8 sequence rather than at its start.
constexpr bool isUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The longest start of text that is at most limit bytes long and ends
// between characters.
std::string_view utf8Head(std::string_view text, std::size_t limit);

// Names compared the way NTFS compares them: each character of the Basic
// Multilingual Plane mapped to its simple uppercase, one for one (so "ß" is
// not "SS", and "é" is "É"). Bytes that are not UTF-8 stay as they are.
char32_t upperCaseOf(char32_t character);
std::string foldNameCase(std::string_view name);
// A hash of foldNameCase(name), made without building it.
std::uint64_t foldedNameHash(std::string_view name);

// UTF-16 code units from UTF-8 (WTF-8) text; a byte that is not part of a
// sequence becomes U+FFFD.
std::u16string utf16Of(std::string_view text);
// UTF-8 (WTF-8) from UTF-16 code units, losslessly.
std::string utf8Of(std::u16string_view units);

// A code page: the character of every byte, NO_CHARACTER for a byte the
// code page leaves undefined. A double-byte code page (932, 936, 949, 950)
// also has lead bytes, each of which makes one character with the byte
// after it; the second byte may be any byte from 0x40, a backslash or an
// ASCII letter included.
struct CodePage {
    unsigned number = 0;
    char32_t characters[256] = {};
    // For each lead byte, the characters of the pairs it starts with the
    // second bytes 0x40 to 0xFE (0xFFFF where the pair is undefined); null
    // for every other byte.
    const char16_t *pairs[256] = {};
    bool doubleByte = false;

    bool leads(unsigned char byte) const { return pairs[byte] != nullptr; }
    // NO_CHARACTER for an undefined pair.
    char32_t pairCharacter(unsigned char lead, unsigned char second) const;
};

constexpr unsigned UTF8_CODE_PAGE = 65001;

// The code pages whose tables are built in, so that both builds map every
// byte as Windows does: 437, 850 and 1252, and the double-byte 932, 936,
// 949 and 950.
bool builtInCodePage(unsigned number, CodePage &page);

// The bytes as text in the code page (every character must be defined
// there).
std::string decodeCodePage(const CodePage &page, std::string_view bytes);

// Where the first character that the code page leaves undefined starts
// (a lead byte whose pair is undefined, or that ends the text or its
// line); npos when there is none.
std::size_t firstUndefined(const CodePage &page, std::string_view text);

// The first separator at or after from that is a character of its own:
// in a double-byte code page (doubleByte not null) a second byte is never
// one. from must start a character.
std::size_t findSeparator(std::string_view text, char separator, std::size_t from,
                          const CodePage *doubleByte);

// Whether text[at] is the second byte of a pair, when text starts a
// character and at is past a separator that is a character of its own (or
// from is 0): a run of lead bytes before it, counted back to the first byte
// that cannot lead, pairs up from its start.
bool isSecondByte(const char *start, const char *at, const CodePage &page);
