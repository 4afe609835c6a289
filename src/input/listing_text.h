// From the listing's bytes to the text the store orders, and what the rest of
// the tool must know of the listing's encoding. The encoding is decided once:
// UTF-16 by its byte-order mark; otherwise UTF-8 when every byte after an
// optional UTF-8 mark is UTF-8, and a single-byte code page when not.
#pragma once

#include "text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class ListingForm { Bytes, Utf16LE, Utf16BE };

struct ListingEncoding {
    ListingForm form = ListingForm::Bytes;
    // The byte-order mark the listing starts with; every output file starts
    // with it too, so that the parts open as the listing does.
    std::string mark;
    // Names of a byte listing that is not UTF-8 are read in this code page.
    bool namesInCodePage = false;
    CodePage codePage;
};

// The listing's code page when it is a double-byte one, whose second bytes
// are never separators; null otherwise.
inline const CodePage *doubleByteOf(const ListingEncoding &encoding) {
    return encoding.namesInCodePage && encoding.codePage.doubleByte ? &encoding.codePage : nullptr;
}

// The byte-order mark at the start of the listing, if any, and its form.
ListingEncoding encodingMarkOf(std::string_view start);

// The name text (UTF-8) of a piece of a stored line.
std::string nameTextOf(const ListingEncoding &encoding, std::string_view piece);

// Where a prepared text parts in two halves at a line start (middle), and
// how many LFs each half holds: counted while the text was prepared, so
// that the registering need not count them again.
struct LineEnds {
    bool known = false;
    std::size_t middle = 0;
    std::size_t before = 0;
    std::size_t after = 0;
};

struct PreparedText {
    enum { Ready, NulByte, HalfUnit } status = Ready;
    std::size_t size = 0; // the text's length after preparing
    // A Ctrl-Z (U+001A) ended the listing early: the bytes of the listing
    // after it, and whether any of them is more than a blank or line break.
    bool endedAtCtrlZ = false;
    std::uint64_t bytesAfterCtrlZ = 0;
    bool textAfterCtrlZ = false;
    bool loneCr = false; // a CR that no LF follows stayed in the text
    bool ascii = false;  // every byte of the text is ASCII (told for byte listings)
    LineEnds lineEnds;   // for byte listings
    // A large UTF-16 listing is converted in two parts at once: the second
    // part's text stands at secondAt until joinUtf16Text puts it after the
    // first (size counts both).
    std::size_t secondAt = 0;
    std::size_t secondSize = 0;
};

// A byte listing, read as text mode reads it: CR LF becomes LF (a lone CR
// stays), and the text ends at the first byte 0x1A. The bytes from skip on
// are prepared into the start of text (skip drops the byte-order mark).
PreparedText prepareByteText(char *text, std::size_t size, std::size_t skip);

// A UTF-16 listing (its mark already skipped) by the same rules applied to
// code units, turned losslessly into UTF-8 (WTF-8 for an unpaired
// surrogate) in out, which must hold 3 bytes for every 2 of units.
std::size_t utf16TextCapacity(std::size_t unitBytes);
PreparedText prepareUtf16Text(const char *units, std::size_t size, bool bigEndian, char *out);
// Puts the second part of a converted text after the first: the units may
// be given back first, so that the two never take room at once.
void joinUtf16Text(char *out, PreparedText &prepared);

// The line (from 1) that holds text[at].
std::size_t lineNumberAt(std::string_view text, std::size_t at);
