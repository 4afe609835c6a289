#include "input/listing_text.h"

#include "base/both_cores.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// What preparing one part of a byte listing found.
struct PreparedPart {
    std::size_t stored = 0;                     // bytes written
    std::size_t lineEnds = 0;                   // LFs among them
    std::size_t ctrlZ = std::string_view::npos; // where a Ctrl-Z stopped the part
    bool nul = false;
    bool loneCr = false;
    bool ascii = true;
};

// Prepares the part's bytes from from up to stop a byte at a time: each
// but a CR that a LF follows goes to out. False at a Ctrl-Z, which ends
// the part.
bool prepareByteByByte(const char *&from, const char *stop, const char *end, const char *source,
                       char *&out, PreparedPart &part) {
    for (; from < stop; ++from) {
        const char c = *from;
        if (c == '\x1a') {
            part.ctrlZ = static_cast<std::size_t>(from - source);
            return false;
        }
        if (c == '\r') {
            if (from + 1 < end && from[1] == '\n') continue;
            part.loneCr = true;
        }
        part.lineEnds += c == '\n';
        part.nul = part.nul || c == '\0';
        part.ascii = part.ascii && static_cast<unsigned char>(c) < 0x80;
        *out++ = c;
    }
    return true;
}

// Prepares size bytes of source into out, which may be source or lie
// before it, as text mode reads them: without every CR that a LF follows,
// up to the first Ctrl-Z. One pass: the line ends, NULs, lone CRs and
// bytes beyond ASCII are told on the way.
PreparedPart preparePart(const char *source, std::size_t size, char *out) {
    PreparedPart part;
    const char *from = source;
    const char *const end = source + size;
    char *to = out;
#if defined(__SSE2__)
    // Sixteen bytes at a time. Most listings hold one CR LF in sixteen
    // bytes or none: the sixteen are stored, and again from after the CR,
    // one place on. Every store ends where the next sixteen are read or
    // before: the stores of a CR reach 32 bytes past where the bytes go,
    // so they wait until the bytes go 16 places or more before where they
    // stand; sixteen that stay where they are are not stored.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    const __m128i ctrlZ = _mm_set1_epi8('\x1a');
    __m128i high = zero;
    __m128i lineEnds = zero; // per byte lane, for at most 255 rounds
    unsigned rounds = 0;
    auto addLineEnds = [&] {
        const __m128i sums = _mm_sad_epu8(lineEnds, zero);
        part.lineEnds +=
            static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
            static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        lineEnds = zero;
        rounds = 0;
    };
    bool stopped = false;
    while (end - from >= 32) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i isLf = _mm_cmpeq_epi8(chunk, lf);
        const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)));
        const auto special = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, zero), _mm_cmpeq_epi8(chunk, ctrlZ))));
        high = _mm_or_si128(high, chunk);
        const auto lag = static_cast<std::size_t>(from - to);
        if ((crs | special) == 0) {
            if (lag != 0) _mm_storeu_si128(reinterpret_cast<__m128i *>(to), chunk);
            lineEnds = _mm_sub_epi8(lineEnds, isLf);
            to += 16;
            from += 16;
        } else if (special == 0 && (crs & (crs - 1)) == 0 && lag >= 16) {
            const auto at = static_cast<unsigned>(std::countr_zero(crs));
            const bool drop = from[at + 1] == '\n';
            part.loneCr = part.loneCr || !drop;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), chunk);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at + 1 - drop),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at + 1)));
            lineEnds = _mm_sub_epi8(lineEnds, isLf);
            to += 16 - drop;
            from += 16;
        } else if (!prepareByteByByte(from, from + 16, end, source, to, part)) {
            stopped = true;
            break;
        }
        if (++rounds == 255) addLineEnds();
    }
    addLineEnds();
    part.ascii = part.ascii && _mm_movemask_epi8(high) == 0;
    if (!stopped) prepareByteByByte(from, end, end, source, to, part);
#else
    prepareByteByByte(from, end, end, source, to, part);
#endif
    part.stored = static_cast<std::size_t>(to - out);
    return part;
}

} // namespace

PreparedText prepareByteText(char *text, std::size_t size, std::size_t skip) {
    PreparedText prepared;
    const char *source = text + skip;
    const std::size_t end = size - skip;
    // A large text on both cores: each half is prepared in place, and the
    // second then moves up to the end of the first.
    const std::size_t half = secondHalfOf({source, end});
    PreparedPart first, second;
    if (half == end) {
        first = preparePart(source, end, text);
    } else {
        onBothCores([&] { second = preparePart(source + half, end - half, text + skip + half); },
                    [&] { first = preparePart(source, half, text); });
    }
    // The first Ctrl-Z ends the text: one in the first half leaves the
    // second out.
    std::size_t ctrlZ = first.ctrlZ;
    if (ctrlZ != std::string_view::npos)
        second = {};
    else if (second.ctrlZ != std::string_view::npos)
        ctrlZ = half + second.ctrlZ;
    if (ctrlZ != std::string_view::npos) {
        prepared.endedAtCtrlZ = true;
        prepared.bytesAfterCtrlZ = end - ctrlZ - 1;
        // The bytes after it as they were, but for a second half prepared
        // in place: every byte of it but the CRs dropped still stands in
        // it (some twice), and a CR is a blank all the same.
        prepared.textAfterCtrlZ = std::any_of(source + ctrlZ + 1, source + end, [](char c) {
            return !isBlankOrBreak(static_cast<unsigned char>(c));
        });
    }
    if (second.stored > 0) std::memmove(text + first.stored, text + skip + half, second.stored);
    prepared.size = first.stored + second.stored;
    prepared.loneCr = first.loneCr || second.loneCr;
    prepared.ascii = first.ascii && second.ascii;
    if (first.nul || second.nul) prepared.status = PreparedText::NulByte;
    // Where the text parts in two halves for the registering: unknown when
    // a Ctrl-Z left one out.
    if (first.ctrlZ == std::string_view::npos) {
        prepared.lineEnds.known = true;
        prepared.lineEnds.middle = first.stored;
        prepared.lineEnds.before = first.lineEnds;
        prepared.lineEnds.after = second.lineEnds;
    }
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
