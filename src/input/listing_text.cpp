#include "input/listing_text.h"

#include "base/both_cores.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

ListingEncoding encodingMarkOf(std::string_view start) {
    ListingEncoding encoding;
    if (start.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding.mark = start.substr(0, 3);
    } else if (start.substr(0, 2) == "\xFF\xFE") {
        encoding.form = ListingForm::Utf16LE;
        encoding.mark = start.substr(0, 2);
    } else if (start.substr(0, 2) == "\xFE\xFF") {
        encoding.form = ListingForm::Utf16BE;
        encoding.mark = start.substr(0, 2);
    }
    return encoding;
}

std::string nameTextOf(const ListingEncoding &encoding, std::string_view piece) {
    if (encoding.namesInCodePage) return decodeCodePage(encoding.codePage, piece);
    if (encoding.form == ListingForm::Bytes) return std::string(piece);
    // A lone surrogate of a UTF-16 listing is kept in the lines, but no
    // file system takes it in a name alike: Windows refuses it where Linux
    // takes its bytes.
    std::string text;
    for (std::size_t at = 0; at < piece.size();) {
        std::size_t start = at;
        char32_t character = decodeUtf8(piece, at);
        if (isSurrogate(character))
            appendUtf8(text, 0xFFFD);
        else
            text.append(piece.substr(start, at - start));
    }
    return text;
}

namespace {

bool isBlankOrBreak(char32_t unit) { return unit <= 0x20; }

// Copies size bytes of source to out without every CR that a LF follows;
// out may be source or lie before it. Returns the bytes stored; loneCr
// tells whether a CR stayed.
std::size_t dropCrBeforeLf(const char *source, std::size_t size, char *out, bool &loneCr) {
    std::size_t stored = 0;
    for (std::size_t i = 0; i < size;) {
        const void *found = std::memchr(source + i, '\r', size - i);
        std::size_t cr =
            found ? static_cast<std::size_t>(static_cast<const char *>(found) - source) : size;
        std::memmove(out + stored, source + i, cr - i);
        stored += cr - i;
        if (cr == size) break;
        i = cr + 1;
        if (i == size || source[i] != '\n') {
            out[stored++] = '\r';
            loneCr = true;
        }
    }
    return stored;
}

} // namespace

PreparedText prepareByteText(char *text, std::size_t size, std::size_t skip) {
    PreparedText prepared;
    const char *source = text + skip;
    std::size_t end = size - skip;
    const std::size_t at =
        firstOnBothCores({source, end}, [](std::string_view part) { return part.find('\x1a'); });
    if (at != std::string_view::npos) {
        prepared.endedAtCtrlZ = true;
        prepared.bytesAfterCtrlZ = end - at - 1;
        prepared.textAfterCtrlZ = std::any_of(source + at + 1, source + end, [](char c) {
            return !isBlankOrBreak(static_cast<unsigned char>(c));
        });
        end = at;
    }
    // A large text on both cores: each half gives up its CRs in place, and
    // the second then moves up to the end of the first.
    const std::size_t half = secondHalfOf({source, end});
    std::size_t firstSize = 0, secondSize = 0;
    bool firstNul = false, secondNul = false, firstCr = false, secondCr = false;
    auto prepareHalf = [](const char *from, std::size_t size, char *out, std::size_t &stored,
                          bool &nul, bool &loneCr) {
        stored = dropCrBeforeLf(from, size, out, loneCr);
        nul = std::memchr(out, '\0', stored) != nullptr;
    };
    char *secondOut = text + skip + half;
    if (half == end) {
        prepareHalf(source, end, text, firstSize, firstNul, firstCr);
    } else {
        onBothCores(
            [&] {
                prepareHalf(source + half, end - half, secondOut, secondSize, secondNul, secondCr);
            },
            [&] { prepareHalf(source, half, text, firstSize, firstNul, firstCr); });
        std::memmove(text + firstSize, secondOut, secondSize);
    }
    prepared.size = firstSize + secondSize;
    prepared.loneCr = firstCr || secondCr;
    if (firstNul || secondNul) prepared.status = PreparedText::NulByte;
    return prepared;
}

std::size_t utf16TextCapacity(std::size_t unitBytes) { return unitBytes / 2 * 3 + 1; }

namespace {

// UTF-16 code units read in their byte order.
struct Utf16Units {
    const char *bytes;
    std::size_t count;
    bool bigEndian;
    char32_t at(std::size_t i) const {
        auto first = static_cast<unsigned char>(bytes[2 * i]);
        auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (first << 8) | second : (second << 8) | first;
    }
};

// What a part of the units came to.
struct ConvertedPart {
    std::size_t size = 0; // bytes written
    std::size_t stop = 0; // where a NUL or a Ctrl-Z stopped it, else its end
    bool nul = false;     // the stop is a NUL
    bool ctrlZ = false;   // the stop is a Ctrl-Z
    bool loneCr = false;
};

// Converts units [from, to) into out, up to the first NUL or Ctrl-Z. A
// part ends after a LF (or at the last unit), so no pair of units that
// go together crosses its end.
ConvertedPart convertUnits(const Utf16Units &units, std::size_t from, std::size_t to, char *out) {
    static_assert(std::endian::native == std::endian::little, "units are read eight bytes at once");
    ConvertedPart part;
    char *write = out;
    auto put = [&](char32_t character) { write += writeUtf8(character, write); };
    std::size_t i = from;
    for (; i < to; ++i) {
        // Most of a listing is printable ASCII: four such units at a time
        // become four bytes, with no NUL, Ctrl-Z or CR among them.
        while (i + 4 <= to) {
            std::uint64_t four = 0;
            std::memcpy(&four, units.bytes + 2 * i, sizeof four);
            if (units.bigEndian) {
                four =
                    ((four & 0x00FF00FF00FF00FFULL) << 8) | ((four >> 8) & 0x00FF00FF00FF00FFULL);
            }
            // A unit below 0x20 borrows, one from 0x80 up has a high bit:
            // either fails the four (a borrow only ever fails one more).
            if ((((four - 0x0020002000200020ULL) | four) & 0xFF80FF80FF80FF80ULL) != 0) break;
            const auto packed =
                static_cast<std::uint32_t>((four & 0xFF) | ((four >> 8) & 0xFF00) |
                                           ((four >> 16) & 0xFF0000) | ((four >> 24) & 0xFF000000));
            std::memcpy(write, &packed, sizeof packed);
            write += 4;
            i += 4;
        }
        if (i == to) break;
        char32_t unit = units.at(i);
        if (unit == 0 || unit == 0x1A) {
            part.nul = unit == 0;
            part.ctrlZ = unit == 0x1A;
            break;
        }
        if (unit == '\r') {
            if (i + 1 < to && units.at(i + 1) == '\n') continue;
            part.loneCr = true;
        }
        if (isHighSurrogate(unit) && i + 1 < to) {
            char32_t low = units.at(i + 1);
            if (isLowSurrogate(low)) {
                put(characterOf(unit, low));
                ++i;
                continue;
            }
        }
        put(unit);
    }
    part.stop = i;
    part.size = static_cast<std::size_t>(write - out);
    return part;
}

} // namespace

PreparedText prepareUtf16Text(const char *bytes, std::size_t size, bool bigEndian, char *out) {
    PreparedText prepared;
    if (size % 2 != 0) {
        prepared.status = PreparedText::HalfUnit;
        return prepared;
    }
    const Utf16Units units{bytes, size / 2, bigEndian};
    // A large listing in two parts at once, parted after the LF nearest
    // its middle; the second part is written where the first cannot reach.
    std::size_t half = units.count;
    if (size >= PARALLEL_BYTES) {
        for (std::size_t i = units.count / 2; i < units.count; ++i) {
            if (units.at(i) == '\n') {
                half = i + 1;
                break;
            }
        }
    }
    ConvertedPart first, second;
    char *secondOut = out + 3 * half;
    if (half == units.count) {
        first = convertUnits(units, 0, half, out);
    } else {
        onBothCores([&] { second = convertUnits(units, half, units.count, secondOut); },
                    [&] { first = convertUnits(units, 0, half, out); });
    }
    // The first NUL or Ctrl-Z ends the listing: the second part counts
    // only when the first ran to its end.
    const bool secondCounts = first.stop == half && half < units.count;
    const ConvertedPart &last = secondCounts ? second : first;
    prepared.size = first.size + (secondCounts ? second.size : 0);
    prepared.loneCr = first.loneCr || (secondCounts && second.loneCr);
    if (secondCounts && second.size > 0) {
        prepared.secondAt = static_cast<std::size_t>(secondOut - out);
        prepared.secondSize = second.size;
    }
    if (last.nul) {
        prepared.status = PreparedText::NulByte;
    } else if (last.ctrlZ) {
        prepared.endedAtCtrlZ = true;
        prepared.bytesAfterCtrlZ = 2 * (units.count - last.stop - 1);
        for (std::size_t j = last.stop + 1; j < units.count && !prepared.textAfterCtrlZ; ++j)
            prepared.textAfterCtrlZ = !isBlankOrBreak(units.at(j));
    }
    return prepared;
}

void joinUtf16Text(char *out, PreparedText &prepared) {
    if (prepared.secondSize == 0) return;
    std::memmove(out + (prepared.size - prepared.secondSize), out + prepared.secondAt,
                 prepared.secondSize);
    prepared.secondAt = prepared.secondSize = 0;
}

std::size_t lineNumberAt(std::string_view text, std::size_t at) {
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
}
