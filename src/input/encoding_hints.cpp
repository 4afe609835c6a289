#include "input/encoding_hints.h"

#include "text/unicode.h"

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

} // namespace

bool looksLikeOemText(std::string_view bytes) {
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
    return oemWords >= 1 && oemWords > ansiWords;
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
