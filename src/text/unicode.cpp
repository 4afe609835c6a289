/*
 * Converts text between UTF-8 (WTF-8 for lone surrogates), UTF-16 and the built-in Windows code
 * pages, folds names to uppercase, and finds separators in double-byte text. One internal decoder
 * serves both the lenient decodeUtf8, which accepts surrogates, and the strict firstNonUtf8.
 * Folding and hashing share one byte walk, so a name's hash always equals the hash of its folded
 * form. A double-byte page is filled by pointing each lead byte at the next row of one flat pair
 * table. pairCharacter, decodeCodePage, firstUndefined, findSeparator and isSecondByte all read
 * the CodePage built that way.
 */
#include "text/unicode.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {
#include "text/double_byte_tables.inc"
#include "text/unicode_tables.inc"

// A row holds second bytes 0x40 through 0xFE inclusive, 191 units, and second - 0x40 indexes it.
constexpr std::size_t SECOND_BYTES = 0xFF - 0x40; // 0x40 to 0xFE

// single maps each byte to its character or to the LEAD_BYTE or NO_BYTE_CHARACTER marker. pairs
// holds one row per lead byte, in ascending byte order, and pairUnits is the array's size less
// one.
struct DoubleByteTable {
    unsigned number;
    const std::uint16_t *single;
    const char16_t *pairs;
    std::size_t pairUnits;
};
const DoubleByteTable DOUBLE_BYTE_TABLES[] = {
    {932, CODE_PAGE_932_SINGLE, CODE_PAGE_932_PAIRS, std::size(CODE_PAGE_932_PAIRS) - 1},
    {936, CODE_PAGE_936_SINGLE, CODE_PAGE_936_PAIRS, std::size(CODE_PAGE_936_PAIRS) - 1},
    {949, CODE_PAGE_949_SINGLE, CODE_PAGE_949_PAIRS, std::size(CODE_PAGE_949_PAIRS) - 1},
    {950, CODE_PAGE_950_SINGLE, CODE_PAGE_950_PAIRS, std::size(CODE_PAGE_950_PAIRS) - 1},
};
// Each pair table must be a whole number of rows, 60 for 932 and 126 for the others, or the build
// fails; fillDoubleByte then checks that the lead bytes use exactly that many rows.
static_assert(std::size(CODE_PAGE_932_PAIRS) - 1 == 60 * SECOND_BYTES);
static_assert(std::size(CODE_PAGE_936_PAIRS) - 1 == 126 * SECOND_BYTES);
static_assert(std::size(CODE_PAGE_949_PAIRS) - 1 == 126 * SECOND_BYTES);
static_assert(std::size(CODE_PAGE_950_PAIRS) - 1 == 126 * SECOND_BYTES);

// Returns false when no table has this number, or when the count of LEAD_BYTE entries does not use
// up pairUnits exactly. In that second case page is already overwritten.
bool fillDoubleByte(unsigned number, CodePage &page) {
    for (const DoubleByteTable &table : DOUBLE_BYTE_TABLES) {
        if (table.number != number) continue;
        // Cleared first, so lead pointers and characters left from a page loaded earlier into the
        // same object are dropped.
        page = CodePage{};
        page.number = number;
        page.doubleByte = true;
        const char16_t *next = table.pairs;
        // Rows are handed out in byte order: with 932, the first lead byte gets pairs[0..190], the
        // next pairs[191..381], and so on.
        for (int byte = 0; byte < 256; ++byte) {
            std::uint16_t character = table.single[byte];
            page.characters[byte] =
                character == LEAD_BYTE || character == NO_BYTE_CHARACTER ? NO_CHARACTER : character;
            if (character == LEAD_BYTE) {
                page.pairs[byte] = next;
                next += SECOND_BYTES;
            }
        }
        return next == table.pairs + table.pairUnits;
    }
    return false;
}

} // namespace

// NO_CHARACTER when lead is not a lead byte, when second is outside 0x40..0xFE, or when the table
// marks the pair undefined. For a lead with second 0x41, the row's entry 1 is read.
char32_t CodePage::pairCharacter(unsigned char lead, unsigned char second) const {
    if (pairs[lead] == nullptr || second < 0x40 || second > 0xFE) return NO_CHARACTER;
    char16_t character = pairs[lead][second - 0x40];
    return character == NO_BYTE_CHARACTER ? NO_CHARACTER : character;
}

// The length is picked by the bounds 0x80, 0x800 and 0x10000; surrogates fall in the three-byte
// range. Example: U+00E9 gives 0xC0|(0xE9>>6)=0xC3 and 0x80|(0xE9&0x3F)=0xA9.
std::size_t writeUtf8(char32_t character, char *out) {
    if (character < 0x80) {
        out[0] = static_cast<char>(character);
        return 1;
    }
    if (character < 0x800) {
        out[0] = static_cast<char>(0xC0 | (character >> 6));
        out[1] = static_cast<char>(0x80 | (character & 0x3F));
        return 2;
    }
    if (character < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (character >> 12));
        out[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (character & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (character >> 18));
    out[1] = static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (character & 0x3F));
    return 4;
}

void appendUtf8(std::string &text, char32_t character) {
    char bytes[4];
    text.append(bytes, writeUtf8(character, bytes));
}

namespace {

// Decodes at text[at]; surrogates are accepted only when allowSurrogates.
char32_t decode(std::string_view text, std::size_t &at, bool allowSurrogates) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // Leads 0x80..0xC1 (continuations and overlong two-byte forms) and 0xF5..0xFF (past U+10FFFF)
    // start no sequence and get length 0.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    // Each failure advances by a single byte, so the caller resumes at the next byte rather than
    // skipping a whole guessed sequence.
    if (length == 0 || at + length > text.size()) {
        ++at;
        return NO_CHARACTER;
    }
    // The mask keeps the lead's payload bits: for length 3, 0x7F >> 3 = 0x0F.
    char32_t character = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (!isUtf8Continuation(byte(at + i))) {
            ++at;
            return NO_CHARACTER;
        }
        character = (character << 6) | (byte(at + i) & 0x3F);
    }
    // Two-byte overlong forms are already refused by the lead check, so only three- and four-byte
    // ones need this test.
    bool overlong = (length == 3 && character < 0x800) || (length == 4 && character < 0x10000);
    bool surrogate = isSurrogate(character);
    if (overlong || character > 0x10FFFF || (surrogate && !allowSurrogates)) {
        ++at;
        return NO_CHARACTER;
    }
    at += length;
    return character;
}

} // namespace

// The lenient entry point: WTF-8 surrogates decode as characters, so lone UTF-16 surrogates
// survive a round trip.
char32_t decodeUtf8(std::string_view text, std::size_t &at) { return decode(text, at, true); }

// A block is skipped when no byte has its high bit set. memcpy reads the sixteen bytes without any
// alignment requirement. Example: "Caf\xE9" skips the ASCII run to index 3, the strict decode
// fails there, and 3 is returned.
std::size_t firstNonUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Most of a listing is ASCII: skip it sixteen bytes at a time.
        while (at + 16 <= text.size()) {
            std::uint64_t words[2];
            std::memcpy(words, text.data() + at, sizeof words);
            // Any byte of 0x80 or more sets its own top bit in the mask and stops the fast skip.
            if ((words[0] | words[1]) & 0x8080808080808080ULL) break;
            at += 16;
        }
        while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80)
            ++at;
        if (at == text.size()) break;
        std::size_t start = at;
        if (decode(text, at, false) == NO_CHARACTER) return start;
    }
    return std::string_view::npos;
}

// text[limit] exists here because text is longer than limit. Stepping back over continuations
// lands on the lead of the cut character, and the head ends before it. Example: "ab\xC3\xA9" with
// limit 3 backs from index 3 to 2 and gives "ab".
std::string_view utf8Head(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && isUtf8Continuation(static_cast<unsigned char>(text[end])))
        --end;
    return text.substr(0, end);
}

// ASCII takes a fast path, and characters beyond U+FFFF stay as they are. Others go through a
// binary search of UPPER_CASE_PAIRS, which must be sorted by its first column; a character not
// found is its own uppercase.
char32_t upperCaseOf(char32_t character) {
    if (character < 0x80) {
        return character >= 'a' && character <= 'z' ? character - ('a' - 'A') : character;
    }
    if (character > 0xFFFF) return character;
    auto found = std::lower_bound(
        std::begin(UPPER_CASE_PAIRS), std::end(UPPER_CASE_PAIRS), character,
        [](const std::uint16_t(&pair)[2], char32_t value) { return pair[0] < value; });
    if (found != std::end(UPPER_CASE_PAIRS) && (*found)[0] == character) return (*found)[1];
    return character;
}

namespace {

// Calls put with each byte of the folded name, in order.
template <class Put> void forEachFoldedByte(std::string_view name, Put put) {
    std::size_t at = 0;
    std::string character;
    // ASCII is folded directly. A byte that starts no sequence is passed on alone, and decodeUtf8
    // has already moved past that one byte. Any other character is re-encoded after uppercasing,
    // so WTF-8 surrogates come out unchanged.
    while (at < name.size()) {
        auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x80) {
            put(static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte));
            ++at;
            continue;
        }
        std::size_t start = at;
        char32_t decoded = decodeUtf8(name, at);
        if (decoded == NO_CHARACTER) {
            put(static_cast<unsigned char>(name[start]));
            continue;
        }
        // One buffer serves all characters, so the walk allocates nothing per character.
        character.clear();
        appendUtf8(character, upperCaseOf(decoded));
        for (char c : character)
            put(static_cast<unsigned char>(c));
    }
}

} // namespace

std::string foldNameCase(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    forEachFoldedByte(name, [&folded](unsigned char byte) { folded += static_cast<char>(byte); });
    return folded;
}

std::uint64_t foldedNameHash(std::string_view name) {
    // FNV-1a over the bytes of the folded name.
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    // Each folded byte is mixed in as it is produced, which gives the same value as hashing
    // foldNameCase(name) without building that string.
    forEachFoldedByte(name,
                      [&hash](unsigned char byte) { hash = (hash ^ byte) * 0x100000001B3ULL; });
    return hash;
}

// UTF-16 never needs more units than the text has bytes, so the reserve is enough. A WTF-8
// surrogate decodes to one lone unit, which lets utf8Of restore the same bytes.
std::u16string utf16Of(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t character = decodeUtf8(text, at);
        if (character == NO_CHARACTER) character = 0xFFFD;
        if (character >= 0x10000) {
            SurrogatePair pair = surrogatesOf(character);
            units += pair.high;
            units += pair.low;
        } else {
            units += static_cast<char16_t>(character);
        }
    }
    return units;
}

// Two units are joined only when a high surrogate is directly followed by a low one. Example:
// 0xD83D 0xDCF7 gives 0x10000 + (0x3D << 10) + 0xF7 = U+1F4F7. Any other surrogate is written
// alone in its three-byte form.
std::string utf8Of(std::u16string_view units) {
    std::string text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        if (isHighSurrogate(unit) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            unit = characterOf(unit, units[++i]);
        }
        appendUtf8(text, unit);
    }
    return text;
}

// Double-byte tables are tried first. An unknown number returns false and leaves page untouched.
bool builtInCodePage(unsigned number, CodePage &page) {
    if (fillDoubleByte(number, page)) return true;
    const std::uint16_t *table = number == 437    ? CODE_PAGE_437
                                 : number == 850  ? CODE_PAGE_850
                                 : number == 1252 ? CODE_PAGE_1252
                                                  : nullptr;
    if (table == nullptr) return false;
    page.number = number;
    std::copy(table, table + 256, page.characters);
    return true;
}

// A lead byte with a byte after it consumes both. A lead byte at the very end is looked up alone
// in characters.
std::string decodeCodePage(const CodePage &page, std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (page.leads(byte) && i + 1 < bytes.size()) {
            appendUtf8(text, page.pairCharacter(byte, static_cast<unsigned char>(bytes[++i])));
        } else {
            appendUtf8(text, page.characters[byte]);
        }
    }
    return text;
}

// Returns the index of the lead byte when the pair is undefined or the lead ends the text; a
// defined pair is skipped as a whole. Example: in "C:\\b\x83\nC:\\c", 0x83 pairs with 0x0A, which
// is below 0x40, so 4 is returned.
std::size_t firstUndefined(const CodePage &page, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (page.leads(byte)) {
            if (i + 1 == text.size() ||
                page.pairCharacter(byte, static_cast<unsigned char>(text[i + 1])) == NO_CHARACTER)
                return i;
            ++i;
        } else if (page.characters[byte] == NO_CHARACTER) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Candidates come from a plain find, and each one is rejected only when it is the second byte of a
// pair; the next search starts one byte later. The backward check is bounded by from, so from must
// start a character.
std::size_t findSeparator(std::string_view text, char separator, std::size_t from,
                          const CodePage *doubleByte) {
    // Each candidate is checked backwards, which seldom goes further than a
    // byte or two: the search itself stays a fast one.
    for (std::size_t at = text.find(separator, from); at != std::string_view::npos;
         at = text.find(separator, at + 1)) {
        if (doubleByte == nullptr ||
            !isSecondByte(text.data() + from, text.data() + at, *doubleByte))
            return at;
    }
    return std::string_view::npos;
}

// The run of lead-capable bytes ends at a byte that cannot lead, and such a byte always ends a
// character. Example: in "\x83\\\x83\x41", at index 3 the run is one byte long, which is odd, so
// the byte is a second byte. At index 2 the run is empty because '\\' cannot lead.
bool isSecondByte(const char *start, const char *at, const CodePage &page) {
    std::size_t leads = 0;
    for (const char *p = at; p > start && page.leads(static_cast<unsigned char>(p[-1])); --p)
        ++leads;
    return leads % 2 == 1;
}
