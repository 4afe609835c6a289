#include "input/listing_encoding.h"

#include "base/both_cores.h"
#include "base/report.h"
#include "input/encoding_hints.h"
#include "platform/platform.h"
#include "text/text.h"
#include "text/unicode.h"

#include <string>

namespace {

// The stray bytes of a UTF-8 text, counted in its two halves at once.
Utf8Damage utf8DamageOnBothCores(std::string_view text) {
    const std::size_t half = secondHalfOf(text);
    if (half == text.size()) return utf8DamageOf(text);
    Utf8Damage first, second;
    onBothCores([&] { second = utf8DamageOf(text.substr(half)); },
                [&] { first = utf8DamageOf(text.substr(0, half)); });
    first.firstInvalid = first.invalidBytes > 0 ? first.firstInvalid : half + second.firstInvalid;
    first.invalidBytes += second.invalidBytes;
    first.validHighBytes += second.validHighBytes;
    first.multiByteCharacters += second.multiByteCharacters;
    return first;
}

std::string hexByte(unsigned char byte) {
    constexpr char DIGITS[] = "0123456789ABCDEF";
    return {'0', 'x', DIGITS[byte >> 4], DIGITS[byte & 0xF]};
}

bool failUnmapped(std::string_view text, std::size_t at, unsigned codePage) {
    return fail("byte ", hexByte(static_cast<unsigned char>(text[at])), " on line ",
                lineNumberAt(text, at), " of the specified csv file has no character in code page ",
                codePage, ".");
}

// A lead byte with a byte after it on its line that it makes no character
// with is named with that byte.
bool failUnmapped(std::string_view text, std::size_t at, const CodePage &page) {
    auto byte = static_cast<unsigned char>(text[at]);
    bool pair = page.leads(byte) && at + 1 < text.size() && text[at + 1] != '\n';
    if (!pair) return failUnmapped(text, at, page.number);
    return fail("bytes ", hexByte(byte), " ", hexByte(static_cast<unsigned char>(text[at + 1])),
                " on line ", lineNumberAt(text, at),
                " of the specified csv file have no character in code page ", page.number, ".");
}

const char *languageOf(unsigned codePage) {
    switch (codePage) {
    case 932: return "Japanese";
    case 936: return "Simplified Chinese";
    case 949: return "Korean";
    default: return "Traditional Chinese";
    }
}

// A listing read in the ANSI code page by default that looks written in
// another: strong evidence stops the run with the switch that reads it
// right, weak evidence is a warning. Only Windows-1252 is judged: the
// evidence was weighed against Western names.
bool judgeCodePage(std::string_view text, unsigned number, const RunOptions &options,
                   Hints &hints) {
    Utf8Damage damage = utf8DamageOnBothCores(text);
    if (nearlyUtf8(damage)) {
        std::string hint = "Warning: the listing is UTF-8 but for a few bytes, the first on line ";
        appendDecimal(hint, lineNumberAt(text, damage.firstInvalid));
        hint += "; all its names were read in code page ";
        appendDecimal(hint, number);
        hint += ". Save it as UTF-8 throughout for UTF-8 names.\n";
        hints.push_back(hint);
        return true;
    }
    if (options.codePage != 0 || number != 1252) return true;
    // A listing from cmd's dir in code page 850 can make a few Japanese
    // pairs by chance, so weak evidence of a double-byte code page counts
    // only when the 850 rule found none.
    DoubleByteEvidence doubleByte = doubleByteEvidence(text);
    Evidence oem = oemEvidence(text);
    if (doubleByte.evidence == Evidence::Strong ||
        (doubleByte.evidence == Evidence::Weak && oem == Evidence::None)) {
        std::string pages;
        std::string switches;
        for (std::size_t i = 0; i < doubleByte.codePages.size(); ++i) {
            unsigned page = doubleByte.codePages[i];
            const char *joint = i == 0 ? "" : i + 1 == doubleByte.codePages.size() ? " or " : ", ";
            pages += joint + std::to_string(page) + " (" + languageOf(page) + ")";
            switches += joint + std::string("/CODEPAGE:") + std::to_string(page);
        }
        if (doubleByte.evidence == Evidence::Strong) {
            return fail("the listing's names look like code page ", pages,
                        ", not 1252, and would be cut inside their characters; run again with ",
                        switches, ", or with /CODEPAGE:1252 to read them as they are.");
        }
        hints.push_back("Warning: some names look like code page " + pages +
                        ", read in code page 1252; if they look wrong, run again with " + switches +
                        ".\n");
        return true;
    }
    switch (oem) {
    case Evidence::Strong:
        return fail("the listing's names look like a listing from cmd's dir (code page 850), not "
                    "1252; run again with /CODEPAGE:850, or with /CODEPAGE:1252 to read them as "
                    "they are.");
    case Evidence::Weak:
        hints.emplace_back("Warning: the names look like a listing from cmd's dir (code page 850) "
                           "read in code page 1252; if they look wrong, run again with "
                           "/CODEPAGE:850.\n");
        break;
    case Evidence::None: break;
    }
    return true;
}

} // namespace

bool codePageUsable(unsigned number, CodePage &page) {
    return number == UTF8_CODE_PAGE || builtInCodePage(number, page) ||
           platform::systemCodePage(number, page);
}

// A byte listing's names are UTF-8 when all of it is; otherwise they are read
// in the chosen code page, which must give every byte a character.

bool decideNameEncoding(std::string_view text, ListingEncoding &encoding, const RunOptions &options,
                        Hints &hints) {
    std::size_t bad =
        firstOnBothCores(text, [](std::string_view part) { return firstNonUtf8(part); });
    if (bad == std::string_view::npos) return true;
    unsigned number = options.codePage != 0 ? options.codePage : platform::ansiCodePage();
    if (number == UTF8_CODE_PAGE) return failUnmapped(text, bad, number);
    if (!codePageUsable(number, encoding.codePage)) {
        return fail("the csv file is not UTF-8, and the ANSI code page ", number,
                    " is not a single-byte code page; name one with /CODEPAGE:nnn.");
    }
    std::size_t undefined = firstOnBothCores(
        text, [&](std::string_view part) { return firstUndefined(encoding.codePage, part); });
    if (undefined != std::string_view::npos)
        return failUnmapped(text, undefined, encoding.codePage);
    encoding.namesInCodePage = true;
    return judgeCodePage(text, number, options, hints);
}
