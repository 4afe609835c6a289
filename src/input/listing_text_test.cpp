#include "input/listing_text.h"
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

namespace {

std::string preparedBytes(std::string bytes, std::size_t skip, PreparedText &prepared) {
    prepared = prepareByteText(bytes.data(), bytes.size(), skip);
    return bytes.substr(0, prepared.size);
}

// Byte listings read as text mode reads them.
TEST(PrepareByteText, TranslatesLikeTextMode) {
    struct Case {
        std::string bytes;
        std::string text;
        std::uint64_t afterCtrlZ;
        bool warns;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n", 0, false},
        {"a\rb\r\r\nc\r", "a\rb\r\nc\r", 0, false},
        {"a\nb\x1a"
         "c\r\n",
         "a\nb", 3, true},
        {"\r\n\r\n\r", "\n\n\r", 0, false},
        {"x\r\x1a\n", "x\r", 1, false},
        {"\x1a", "", 0, false},
        {"a\r\n\x1a \r\n\t", "a\n", 4, false}, // an end-of-file mark before blanks is silent
        {"\xE9\r\n", "\xE9\n", 0, false},
    };
    for (const Case &c : cases) {
        PreparedText prepared;
        EXPECT_EQ(preparedBytes(c.bytes, 0, prepared), c.text) << c.bytes;
        EXPECT_EQ(prepared.bytesAfterCtrlZ, c.afterCtrlZ) << c.bytes;
        EXPECT_EQ(prepared.endedAtCtrlZ && prepared.textAfterCtrlZ, c.warns) << c.bytes;
        EXPECT_EQ(prepared.status, PreparedText::Ready);
        EXPECT_EQ(prepared.loneCr, c.text.find('\r') != std::string::npos) << c.bytes;
    }
    PreparedText prepared;
    EXPECT_EQ(preparedBytes("\xEF\xBB\xBF"
                            "a\r\n",
                            3, prepared),
              "a\n");
    preparedBytes(std::string("a\0b", 3), 0, prepared);
    EXPECT_EQ(prepared.status, PreparedText::NulByte);
    EXPECT_EQ(preparedBytes(std::string("a\x1a\0", 3), 0, prepared), "a"); // past the end
    EXPECT_EQ(prepared.status, PreparedText::Ready);
}

// Every CR that a LF follows dropped, as a plain search finds them.
std::string withoutCrBeforeLf(const std::string &text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') kept += text[i];
    }
    return kept;
}

// A large listing is prepared in two halves at once, to the same text:
// CRs next to the parting line end, a mark to skip, a Ctrl-Z or a NUL in
// the second half.
TEST(PrepareByteText, LargeTextInTwoHalves) {
    std::string lines;
    while (lines.size() < (3u << 20))
        lines += "D:\\a\\b\r\n\r\rc\r\r\n\n";
    const std::string mark = "\xEF\xBB\xBF";
    PreparedText prepared;
    EXPECT_EQ(preparedBytes(mark + lines, 3, prepared), withoutCrBeforeLf(lines));
    EXPECT_EQ(prepared.status, PreparedText::Ready);
    EXPECT_TRUE(prepared.loneCr);
    // A lone CR is told from either half.
    std::string windowsLines;
    while (windowsLines.size() < (3u << 20))
        windowsLines += "D:\\a\\b\r\n";
    preparedBytes(windowsLines, 0, prepared);
    EXPECT_FALSE(prepared.loneCr);
    for (std::size_t at : {std::size_t{3}, windowsLines.size() - 3}) {
        std::string lone = windowsLines;
        lone[at] = '\r';
        preparedBytes(lone, 0, prepared);
        EXPECT_TRUE(prepared.loneCr) << at;
    }
    std::string cut = lines;
    cut[cut.size() * 3 / 4] = '\x1a';
    EXPECT_EQ(preparedBytes(cut, 0, prepared),
              withoutCrBeforeLf(cut.substr(0, cut.size() * 3 / 4)));
    EXPECT_TRUE(prepared.endedAtCtrlZ);
    std::string nul = lines;
    nul[nul.size() - 5] = '\0';
    preparedBytes(nul, 0, prepared);
    EXPECT_EQ(prepared.status, PreparedText::NulByte);
}

// Listings of lines as they come (CR LF, LF, lone CRs, a CR before a CR
// LF; short and long lines; bytes beyond ASCII; now and then a NUL or a
// Ctrl-Z), small and large, prepared as a byte at a time reads them: the
// text, what was told on the way, and the line ends of each half.
TEST(PrepareByteText, AsReadAByteAtATime) {
    std::mt19937 random(7);
    auto pick = [&](unsigned below) { return static_cast<unsigned>(random() % below); };
    for (int round = 0; round < 48; ++round) {
        const std::size_t size = round % 3 == 0 ? (2u << 20) + pick(4096) : pick(3000);
        const bool rareMarks = round % 4 == 1;
        std::string bytes = round % 5 == 0 ? "\xEF\xBB\xBF" : "";
        const std::size_t skip = bytes.size();
        while (bytes.size() < size) {
            for (unsigned length = pick(8) == 0 ? pick(3) : pick(120); length > 0; --length) {
                const unsigned kind = pick(400);
                bytes += kind == 0 && rareMarks   ? '\0'
                         : kind == 1 && rareMarks ? '\x1a'
                         : kind < 8               ? '\\'
                         : kind < 12              ? '\xE9'
                         : kind < 14              ? '\r'
                                                  : static_cast<char>('a' + kind % 26);
            }
            const unsigned end = pick(20);
            bytes += end < 15 ? "\r\n" : end < 18 ? "\n" : end < 19 ? "\r" : "\r\r\n";
        }
        // As text mode reads it, one byte at a time.
        const std::string_view all = std::string_view(bytes).substr(skip);
        const std::size_t stop = std::min(all.find('\x1a'), all.size());
        const std::string text = withoutCrBeforeLf(std::string(all.substr(0, stop)));
        PreparedText prepared;
        ASSERT_EQ(preparedBytes(bytes, skip, prepared), text) << round;
        EXPECT_EQ(prepared.status == PreparedText::NulByte, text.find('\0') != std::string::npos)
            << round;
        EXPECT_EQ(prepared.loneCr, text.find('\r') != std::string::npos) << round;
        EXPECT_EQ(prepared.ascii, text.find('\xE9') == std::string::npos) << round;
        EXPECT_EQ(prepared.endedAtCtrlZ, stop < all.size()) << round;
        if (prepared.endedAtCtrlZ) {
            EXPECT_EQ(prepared.bytesAfterCtrlZ, all.size() - stop - 1) << round;
            EXPECT_TRUE(prepared.textAfterCtrlZ) << round;
        }
        if (prepared.lineEnds.known) {
            const LineEnds &ends = prepared.lineEnds;
            ASSERT_LE(ends.middle, text.size()) << round;
            EXPECT_TRUE(ends.middle == 0 || ends.middle == text.size() ||
                        text[ends.middle - 1] == '\n')
                << round;
            auto lineEndsIn = [&](std::size_t from, std::size_t to) {
                return static_cast<std::size_t>(
                    std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                               text.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
            };
            EXPECT_EQ(ends.before, lineEndsIn(0, ends.middle)) << round;
            EXPECT_EQ(ends.after, lineEndsIn(ends.middle, text.size())) << round;
        } else {
            EXPECT_TRUE(prepared.endedAtCtrlZ) << round;
        }
    }
}

std::string utf16le(std::u16string_view units) {
    std::string bytes;
    for (char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::string preparedUtf16(const std::string &bytes, bool bigEndian, PreparedText &prepared) {
    std::string out(utf16TextCapacity(bytes.size()), '\0');
    prepared = prepareUtf16Text(bytes.data(), bytes.size(), bigEndian, out.data());
    joinUtf16Text(out.data(), prepared);
    return out.substr(0, prepared.size);
}

TEST(PrepareUtf16Text, SameRulesOnCodeUnits) {
    PreparedText prepared;
    // CR LF is one break, a lone CR stays, pairs and lone surrogates survive.
    EXPECT_EQ(
        preparedUtf16(utf16le(u"D:\\Caf\u00E9\r\nx\ry\r\n\U0001F4F7\xD800z"), false, prepared),
        "D:\\Caf\xC3\xA9\nx\ry\n\xF0\x9F\x93\xB7\xED\xA0\x80z");
    EXPECT_TRUE(prepared.loneCr);
    // U+011A holds a byte 0x1A and U+0A0D bytes of CR and LF: only whole code
    // units count.
    EXPECT_EQ(preparedUtf16(utf16le(u"\u011A\u0A0D"), false, prepared), "\xC4\x9A\xE0\xA8\x8D");
    EXPECT_FALSE(prepared.endedAtCtrlZ);
    EXPECT_FALSE(prepared.loneCr);
    EXPECT_EQ(preparedUtf16(std::string("\0a\0\x1a\0b", 6), true, prepared), "a");
    EXPECT_EQ(prepared.bytesAfterCtrlZ, 2u);
    EXPECT_TRUE(prepared.textAfterCtrlZ);
    preparedUtf16(utf16le(u"a") + std::string(2, '\0'), false, prepared);
    EXPECT_EQ(prepared.status, PreparedText::NulByte);
    preparedUtf16("abc", false, prepared);
    EXPECT_EQ(prepared.status, PreparedText::HalfUnit);
}

// The plain conversion, a unit at a time: CR LF as LF, pairs as their
// character, any other unit as itself.
std::string convertedOneByOne(const std::u16string &units) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') continue;
        if (isHighSurrogate(units[i]) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            appendUtf8(text, characterOf(units[i], units[i + 1]));
            ++i;
            continue;
        }
        appendUtf8(text, units[i]);
    }
    return text;
}

// Printable ASCII goes four units at a time: runs of it broken at every
// place by what must go one by one (controls, a CR before a LF or not,
// characters from U+007F up, pairs, lone surrogates), in both byte orders.
TEST(PrepareUtf16Text, FourUnitsAtOnceAsOneByOne) {
    const char16_t others[] = {u'\t', u'\r',  u'\n',  0x1F,   0x7F,   0x80,
                               0xE9,  0x20AC, 0x3042, 0xD83D, 0xDCF7, 0xFF21};
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::u16string units;
        const std::size_t length = random() % 40;
        while (units.size() < length) {
            if (random() % 3 == 0) {
                units += others[random() % std::size(others)];
            } else {
                units += static_cast<char16_t>(0x20 + random() % 0x5F); // ' ' to '~'
            }
        }
        for (bool bigEndian : {false, true}) {
            std::string bytes = utf16le(units);
            if (bigEndian) {
                for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
                    std::swap(bytes[k], bytes[k + 1]);
            }
            PreparedText prepared;
            EXPECT_EQ(preparedUtf16(bytes, bigEndian, prepared), convertedOneByOne(units))
                << round << (bigEndian ? " BE" : " LE");
        }
    }
}

// A large UTF-16 listing is converted in two parts at once, to the same
// text: the parts' stops (a NUL, a Ctrl-Z, what follows it) decided in
// reading order.
TEST(PrepareUtf16Text, LargeTextInTwoParts) {
    std::u16string lines;
    while (lines.size() < (1u << 20))
        lines += u"D:\\Caf\u00E9\\\U0001F4F7 \u3042.jpg,12\r\n";
    const std::size_t early = lines.size() / 4, late = lines.size() * 3 / 4;
    auto prepare = [](const std::u16string &units, PreparedText &prepared) {
        return preparedUtf16(utf16le(units), false, prepared);
    };
    PreparedText prepared;
    EXPECT_EQ(prepare(lines, prepared), convertedOneByOne(lines));
    EXPECT_FALSE(prepared.loneCr);
    EXPECT_FALSE(prepared.endedAtCtrlZ);
    std::u16string lone = lines;
    lone[late] = u'\r';
    EXPECT_EQ(prepare(lone, prepared), convertedOneByOne(lone));
    EXPECT_TRUE(prepared.loneCr);
    // A Ctrl-Z in the second part; in the first, with text after it only in
    // the second part, or none.
    std::u16string cut = lines;
    cut[late] = 0x1A;
    EXPECT_EQ(prepare(cut, prepared), convertedOneByOne(cut.substr(0, late)));
    EXPECT_EQ(prepared.bytesAfterCtrlZ, 2 * (cut.size() - late - 1));
    EXPECT_TRUE(prepared.textAfterCtrlZ);
    std::u16string blanks(lines.size(), u' ');
    blanks.replace(0, early, lines.substr(0, early));
    blanks[early] = 0x1A;
    blanks[late] = u'x';
    EXPECT_EQ(prepare(blanks, prepared), convertedOneByOne(lines.substr(0, early)));
    EXPECT_TRUE(prepared.textAfterCtrlZ);
    blanks[late] = u'\n';
    prepare(blanks, prepared);
    EXPECT_TRUE(prepared.endedAtCtrlZ);
    EXPECT_FALSE(prepared.textAfterCtrlZ);
    // A NUL in the second part counts, unless a Ctrl-Z came first.
    std::u16string nul = lines;
    nul[late] = 0;
    prepare(nul, prepared);
    EXPECT_EQ(prepared.status, PreparedText::NulByte);
    nul[early] = 0x1A;
    EXPECT_EQ(prepare(nul, prepared), convertedOneByOne(lines.substr(0, early)));
    EXPECT_EQ(prepared.status, PreparedText::Ready);
}

TEST(EncodingMark, DecidesTheForm) {
    EXPECT_EQ(encodingMarkOf("\xFF\xFE"
                             "a")
                  .form,
              ListingForm::Utf16LE);
    EXPECT_EQ(encodingMarkOf("\xFE\xFF"
                             "a")
                  .form,
              ListingForm::Utf16BE);
    EXPECT_EQ(encodingMarkOf("\xEF\xBB\xBF"
                             "a")
                  .mark,
              "\xEF\xBB\xBF");
    EXPECT_EQ(encodingMarkOf("\xEF\xBB\xBF"
                             "a")
                  .form,
              ListingForm::Bytes);
    EXPECT_EQ(encodingMarkOf("D:\\").mark, "");
}

} // namespace
