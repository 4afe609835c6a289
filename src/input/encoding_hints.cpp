#include "input/encoding_hints.h"

#include "text/unicode.h"

#include <algorithm>

namespace {

bool isAsciiLetter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// Letters of code page 850 (and 437, which agrees there) whose bytes are
// punctuation, symbols or holes in Windows-1252: é is ‚, ñ is ¤, ä is „.
// Left out are the bytes that are letters or an apostrophe in Windows-1252
// too (Š Œ Ž ’ š œ ž Ÿ), which tell nothing, and its dashes (– —), which
// stand between words as often as û and ù stand inside them.
bool isOemOnlyLetter(unsigned char byte) {
    if (byte < 0x80 || byte > 0xA5) return false;
    switch (byte) {
    case 0x8A:
    case 0x8C:
    case 0x8E:
    case 0x92:
    case 0x96:
    case 0x97:
    case 0x9A:
    case 0x9C:
    case 0x9E:
    case 0x9F: return false;
    default: return true;
    }
}

// OEM letters that end words often (é, ó, ú), where Windows-1252 has a
// quote or a currency sign that hardly ever follows a letter.
bool endsOemWords(unsigned char byte) { return byte == 0x82 || byte == 0xA2 || byte == 0xA3; }

// Letters of Windows-1252: À to ÿ but × and ÷, and Š Œ Ž š œ ž Ÿ.
bool isAnsiLetter(unsigned char byte) {
    if (byte >= 0xC0) return byte != 0xD7 && byte != 0xF7;
    switch (byte) {
    case 0x8A:
    case 0x8C:
    case 0x8E:
    case 0x9A:
    case 0x9C:
    case 0x9E:
    case 0x9F: return true;
    default: return false;
    }
}

// A pair that makes a character of everyday names: a Chinese character,
// kana or a Hangul syllable. In 936 and 949 only from the common area
// (both bytes from 0xA1), since their extensions give a rare character to
// nearly every pair of bytes.
bool nameCharacter(unsigned codePage, unsigned char lead, unsigned char second,
                   char32_t character) {
    if ((codePage == 936 || codePage == 949) && (lead < 0xA1 || second < 0xA1)) return false;
    return (character >= 0x3040 && character <= 0x30FF) ||
           (character >= 0x3400 && character <= 0x9FFF) ||
           (character >= 0xF900 && character <= 0xFAFF) ||
           (character >= 0xAC00 && character <= 0xD7A3);
}

} // namespace

Evidence oemEvidence(std::string_view bytes) {
    // Words (runs of ASCII letters and bytes from 0x80 up) vote: one with an
    // OEM letter right after an ASCII letter for OEM, else one with a
    // Windows-1252 letter for Windows-1252.
    std::size_t oemWords = 0;
    std::size_t ansiWords = 0;
    auto at = [&](std::size_t i) {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
    };
    auto inWord = [](unsigned char byte) { return isAsciiLetter(byte) || byte >= 0x80; };
    for (std::size_t i = 0; i < bytes.size();) {
        if (!inWord(at(i))) {
            ++i;
            continue;
        }
        bool oem = false;
        bool ansi = false;
        for (; i < bytes.size() && inWord(at(i)); ++i) {
            unsigned char byte = at(i);
            if (isOemOnlyLetter(byte) && i > 0 && isAsciiLetter(at(i - 1)) &&
                (inWord(at(i + 1)) || endsOemWords(byte)))
                oem = true;
            ansi = ansi || isAnsiLetter(byte);
        }
        if (oem)
            ++oemWords;
        else if (ansi)
            ++ansiWords;
    }
    if (oemWords >= 4 && oemWords >= 4 * ansiWords) return Evidence::Strong;
    return oemWords >= 1 && oemWords > ansiWords ? Evidence::Weak : Evidence::None;
}

DoubleByteEvidence doubleByteEvidence(std::string_view bytes) {
    DoubleByteEvidence found;
    auto high = [&](std::size_t i) {
        return i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x80;
    };
    std::size_t highBytes = 0;
    std::size_t unlikely = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!high(i)) continue;
        ++highBytes;
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte <= 0x9F || (i > 0 && high(i - 1)) || high(i + 1)) ++unlikely;
    }
    if (highBytes == 0 || unlikely * 4 < highBytes * 3) return found;
    std::size_t mostNames = 0;
    for (unsigned number : {932u, 936u, 949u, 950u}) {
        CodePage page;
        if (!builtInCodePage(number, page) || firstUndefined(page, bytes) != std::string_view::npos)
            continue;
        std::size_t pairs = 0;
        std::size_t names = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            auto lead = static_cast<unsigned char>(bytes[i]);
            if (!page.leads(lead)) continue;
            auto second = static_cast<unsigned char>(bytes[++i]);
            ++pairs;
            if (nameCharacter(number, lead, second, page.pairCharacter(lead, second))) ++names;
        }
        if (names < 2 || names * 10 < pairs * 9) continue;
        found.codePages.push_back(number);
        mostNames = std::max(mostNames, names);
    }
    if (!found.codePages.empty())
        found.evidence = mostNames >= 8 ? Evidence::Strong : Evidence::Weak;
    return found;
}

Utf8Damage utf8DamageOf(std::string_view text) {
    Utf8Damage damage;
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        std::size_t start = at;
        char32_t character = decodeUtf8(text, at);
        bool valid = character != NO_CHARACTER && !isSurrogate(character);
        if (valid) {
            damage.validHighBytes += at - start;
            ++damage.multiByteCharacters;
        } else {
            if (damage.invalidBytes == 0) damage.firstInvalid = start;
            ++damage.invalidBytes;
            at = start + 1;
        }
    }
    return damage;
}

bool nearlyUtf8(const Utf8Damage &damage) {
    std::size_t high = damage.invalidBytes + damage.validHighBytes;
    return damage.multiByteCharacters > 0 && damage.invalidBytes > 0 &&
           damage.invalidBytes * 100 < high;
}
