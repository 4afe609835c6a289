// Fuzzes the whole of the pure logic on one listing: registering, trimming
// and ordering its lines, grouping them and naming the groups, and checks the
// promises the tool makes about every listing:
// - every line lands in exactly one group, and the group sizes add up to the
//   line count;
// - the order is the stable order of the plain key (lines without a folder
//   first);
// - each group is a maximal run of one folder (the first of its pieces with a
//   depth, drawn at random as /DEPTH would give it), and every folder is
//   exactly one group;
// - each name is the prefix, then components free of path separators and of
//   bytes a Windows name cannot hold, then "_<count>.csv", in at most 255
//   bytes.
// The first byte chooses the listing's form: bytes, UTF-16LE, UTF-16BE, or
// bytes in code page 932 (Shift-JIS, made valid: a byte that would start no
// character becomes 'x'). A UTF-16 listing must come through losslessly:
// each stored line, turned back into code units, is exactly a line of the
// listing. In code page 932 no pair is ever cut: no component ends in a lead
// byte that is not a second byte, and only letters of their own are folded.
// The rest of the first byte may ask for a header and a path column, for a
// byte listing: then the header lines are kept apart, every line of the
// listing is in the header or in exactly one record, no record is cut (each
// reads as one whole record), and the records are in the order of their
// paths. A UTF-16 listing may ask for a path column too, whose records span
// lines as PowerShell's VersionInfo does.
// Every group's file is then made as the writer makes it: it holds exactly
// the mark, the header lines and each of the group's lines (each line
// break inside a record as CR LF, in the listing's own form), and its size
// is the one a re-run compares with.
#include "base/process_state.h"
#include "fuzz_check.h"
#include "input/csv_records.h"
#include "input/grouping.h"
#include "input/line_store.h"
#include "input/listing_text.h"
#include "key_order.h"
#include "split/group_bytes.h"
#include "split/output_name.h"
#include "text/text.h"
#include "text/unicode.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The lines as the store must register them, in reading order.
std::vector<std::string> referenceLines(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t stop = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    for (std::string &line : lines)
        line = std::string(trimmed(line));
    return lines;
}

// The lines of a UTF-16 listing as code units, by the same rules applied to
// units: CR LF breaks, U+001A ends, U+0001 to U+0020 trimmed.
std::vector<std::u16string> referenceUnitLines(const std::u16string &units) {
    std::u16string text;
    for (std::size_t i = 0; i < units.size() && units[i] != 0x1A; ++i) {
        if (units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') continue;
        text += units[i];
    }
    std::vector<std::u16string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t stop = std::min(text.find(u'\n', start), text.size());
        std::u16string line = text.substr(start, stop - start);
        std::size_t begin = 0;
        std::size_t end = line.size();
        while (begin < end && line[begin] <= 0x20)
            ++begin;
        while (end > begin && line[end - 1] <= 0x20)
            --end;
        lines.push_back(line.substr(begin, end - begin));
        start = stop + 1;
    }
    return lines;
}

// The input as a valid code page 932 listing.
std::string validIn(const CodePage &page, const std::uint8_t *data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) continue;
        if (page.leads(data[i])) {
            if (i + 1 < size && page.pairCharacter(data[i], data[i + 1]) != NO_CHARACTER) {
                text += static_cast<char>(data[i]);
                text += static_cast<char>(data[++i]);
                continue;
            }
        } else if (page.characters[data[i]] != NO_CHARACTER) {
            text += static_cast<char>(data[i]);
            continue;
        }
        text += 'x';
    }
    return text;
}

// The store's order in a double-byte code page, by its plain definition.
bool doubleByteOrder(const std::string &a, const std::string &b, const CodePage &page) {
    std::string first = orderKeyOf(a, &page), second = orderKeyOf(b, &page);
    if (first.empty() || second.empty()) return first.empty() && !second.empty();
    return std::lexicographical_compare(
        first.begin(), first.end(), second.begin(), second.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
}

// A line's group, the plain way: its folder's pieces (all but the first
// and the last, empty ones dropped), the first depth of them with a depth,
// each with its letters of their own folded; "none" for a line without one.
std::string referenceFolder(std::string_view path, const CodePage *doubleByte, std::size_t depth) {
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t stop = findSeparator(path, '\\', start, doubleByte);
        if (stop == std::string_view::npos) stop = path.size();
        std::string piece;
        for (std::size_t i = start; i < stop; ++i) {
            auto byte = static_cast<unsigned char>(path[i]);
            if (doubleByte != nullptr && doubleByte->leads(byte) && i + 1 < stop) {
                piece += path.substr(i, 2);
                ++i;
            } else {
                piece += static_cast<char>(foldAsciiCase(byte));
            }
        }
        if (!piece.empty()) pieces.push_back(piece);
        start = stop + 1;
    }
    if (pieces.size() < 2) return "none";
    std::string folder = "folder";
    for (std::size_t i = 1; i + 1 < pieces.size() && (depth == 0 || i <= depth); ++i)
        folder += '\0' + pieces[i];
    return folder;
}

// A listing with a header and a path column, registered and checked.
void checkLayout(const std::string &text, bool header, bool column, std::size_t field) {
    platform::ByteBuffer bytes(platform::allocateBytes(text.size() + 1));
    std::memcpy(bytes.get(), text.data(), text.size());
    PreparedText prepared = prepareByteText(bytes.get(), text.size(), 0);
    check(prepared.status == PreparedText::Ready);
    std::string prepared_text(bytes.get(), prepared.size);
    std::vector<std::string> lines = referenceLines(prepared_text);
    ListingLayout layout;
    layout.headerLines = header ? (prepared_text.rfind("#TYPE ", 0) == 0 ? 2 : 1) : 0;
    layout.column = column;
    layout.field = field;
    layout.separator = separatorOf(lines.empty() ? std::string() : lines[0]);
    LineStore store((text.size() & 2) != 0 ? 0 : LineStore::WIDE_ALLOWANCE);
    if (store.assign(std::move(bytes), prepared.size, {}, layout) != std::string::npos) return;
    std::size_t headerCount = std::min(layout.headerLines, lines.size());
    check(store.headerLines().size() == headerCount);
    for (std::size_t h = 0; h < headerCount; ++h)
        check(store.headerLines()[h] == lines[h]);
    std::size_t registered = headerCount;
    for (std::size_t k = 0; k < store.size(); ++k) {
        std::string_view record = store.line(k);
        registered += 1 + static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
        if (column) {
            RecordField whole;
            std::size_t end = 0;
            std::string value;
            check(readRecord(record, 0, layout.separator, end, whole, value));
            check(end == record.size());
        }
        if (k > 0)
            check(!support::storeOrder(std::string(store.path(k)), std::string(store.path(k - 1))));
    }
    check(registered == lines.size());
    if (!column || header) return;
    // Paths are read in place where every one stands whole; a record first
    // whose path has a doubled quote has them all copied: the same records
    // and paths either way.
    std::string copied;
    for (std::size_t f = 0; f <= field; ++f)
        copied += f == 0 ? "\"\"\"\"" : std::string(1, layout.separator) + "\"\"\"\"";
    copied += '\n';
    const std::string both = copied + prepared_text;
    platform::ByteBuffer again(platform::allocateBytes(both.size() + 1));
    std::memcpy(again.get(), both.data(), both.size());
    LineStore copies;
    check(copies.assign(std::move(again), both.size(), {}, layout) == std::string::npos);
    check(copies.size() == store.size() + 1);
    for (std::size_t k = 0; k < store.size(); ++k) {
        check(copies.line(k + 1) == store.line(k));
        check(copies.path(k + 1) == store.path(k));
    }
}

// The file of lines [first, end) as the writer makes it, checked against
// the store's lines written plainly, and against the size a re-run
// expects.
void checkGroupFile(const LineStore &store, std::size_t first, std::size_t end) {
    std::string made;
    std::string block(WRITE_BLOCK_SIZE, '\0');
    check(makeGroupBytes(store, block.data(), first, end, store.size(),
                         [&](const char *bytes, std::size_t size) {
                             made.append(bytes, size);
                             return true;
                         }));
    check(made.size() == groupSize(store, first, end));
    const ListingEncoding &encoding = store.encoding();
    std::string plain;
    auto add = [&](std::string_view line) {
        for (char c : line) {
            if (c == '\n') plain += '\r';
            plain += c;
        }
        plain += "\r\n";
    };
    for (std::string_view line : store.headerLines())
        add(line);
    for (std::size_t k = first; k < end; ++k)
        add(store.line(k));
    check(made.compare(0, encoding.mark.size(), encoding.mark) == 0);
    made.erase(0, encoding.mark.size());
    if (encoding.form == ListingForm::Bytes) {
        check(made == plain);
        return;
    }
    const bool bigEndian = encoding.form == ListingForm::Utf16BE;
    check(made.size() % 2 == 0);
    std::u16string units;
    for (std::size_t i = 0; i < made.size(); i += 2) {
        auto high = static_cast<unsigned char>(made[bigEndian ? i : i + 1]);
        auto low = static_cast<unsigned char>(made[bigEndian ? i + 1 : i]);
        units += static_cast<char16_t>(high << 8 | low);
    }
    check(units == utf16Of(plain));
}

bool fitForName(unsigned char byte) {
    return byte >= 0x20 && std::strchr("<>:\"/\\|?*", byte) == nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const int form = data[0] % 4;
    const bool header = form == 0 && (data[0] & 4) != 0;
    const bool column = (form == 0 || form == 1 || form == 2) && (data[0] & 8) != 0;
    const std::size_t field = (data[0] >> 4) & 3;
    const std::size_t depth = (data[0] >> 6) & 3; // as /DEPTH gives it; 0 for none
    ++data;
    --size;
    quietMode = true;
    // Short lines take short entries in half the listings, as the largest do.
    LineStore store((size & 2) != 0 ? 0 : LineStore::WIDE_ALLOWANCE);
    ListingEncoding encoding;
    CodePage shiftJis;
    check(builtInCodePage(932, shiftJis));
    const CodePage *doubleByte = form == 3 ? &shiftJis : nullptr;
    std::string valid;
    if (form == 3) {
        valid = validIn(shiftJis, data, size);
        data = reinterpret_cast<const std::uint8_t *>(valid.data());
        size = valid.size();
        encoding.namesInCodePage = true;
        encoding.codePage = shiftJis;
    }
    if (form == 0 || form == 3) {
        // The loader refuses listings with NUL bytes before any of this runs.
        if (std::memchr(data, 0, size) != nullptr) return 0;
        std::string text(reinterpret_cast<const char *>(data), size);
        std::vector<std::string> expected = referenceLines(text.substr(0, text.find('\x1a')));
        if (header || column) {
            checkLayout(text, header, column, field);
            return 0;
        }
        if (doubleByte == nullptr) {
            std::stable_sort(expected.begin(), expected.end(), support::storeOrder);
        } else {
            std::stable_sort(expected.begin(), expected.end(),
                             [&](const std::string &a, const std::string &b) {
                                 return doubleByteOrder(a, b, shiftJis);
                             });
        }

        platform::ByteBuffer bytes(platform::allocateBytes(size + 1));
        std::memcpy(bytes.get(), data, size);
        PreparedText prepared = prepareByteText(bytes.get(), size, 0);
        check(prepared.status == PreparedText::Ready);
        // The reference drops the CR of CR LF where the line is trimmed. A
        // lead byte before a line break is refused by the loader.
        if (doubleByte != nullptr &&
            firstUndefined(shiftJis, {bytes.get(), prepared.size}) != std::string_view::npos)
            return 0;
        store.assign(std::move(bytes), prepared.size, encoding);
        check(store.size() == expected.size());
        for (std::size_t k = 0; k < store.size(); ++k)
            check(store.line(k) == expected[k]);
    } else {
        size -= size % 2;
        bool bigEndian = form == 2;
        std::u16string units;
        for (std::size_t i = 0; i < size; i += 2) {
            units += static_cast<char16_t>(bigEndian ? (data[i] << 8) | data[i + 1]
                                                     : (data[i + 1] << 8) | data[i]);
        }
        std::u16string listed = units.substr(0, units.find(u'\x1a'));
        if (listed.find(char16_t(0)) != std::u16string::npos) return 0; // refused
        std::vector<std::pair<std::string, std::u16string>> expected;
        const std::vector<std::u16string> unitLines = referenceUnitLines(units);
        for (const std::u16string &line : unitLines)
            expected.emplace_back(utf8Of(line), line);
        std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
            return support::storeOrder(a.first, b.first);
        });

        platform::ByteBuffer text(platform::allocateBytes(utf16TextCapacity(size)));
        PreparedText prepared =
            prepareUtf16Text(reinterpret_cast<const char *>(data), size, bigEndian, text.get());
        joinUtf16Text(text.get(), prepared);
        check(prepared.status == PreparedText::Ready);
        encoding.form = bigEndian ? ListingForm::Utf16BE : ListingForm::Utf16LE;
        encoding.mark = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        if (column) {
            // Records over several lines: every line is in exactly one, and
            // each group's file gives every code unit back.
            ListingLayout layout;
            layout.column = true;
            layout.field = field;
            layout.separator =
                separatorOf(unitLines.empty() ? std::string() : utf8Of(unitLines[0]));
            if (store.assign(std::move(text), prepared.size, encoding, layout) != std::string::npos)
                return 0;
            std::size_t registered = 0;
            for (std::size_t k = 0; k < store.size(); ++k) {
                std::string_view record = store.line(k);
                registered +=
                    1 + static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
            }
            check(registered == unitLines.size());
        } else {
            store.assign(std::move(text), prepared.size, encoding);
            check(store.size() == expected.size());
            for (std::size_t k = 0; k < store.size(); ++k)
                check(utf16Of(store.line(k)) == expected[k].second);
        }
    }
    if (store.size() == 0) return 0;

    // Where the store's groups end, as the preparing thread finds them.
    std::vector<std::size_t> ends;
    GroupBoundary boundary(doubleByte, depth);
    for (std::size_t k = 0; k < store.size(); ++k) {
        if (boundary.endsBefore(store.path(k))) ends.push_back(k);
    }
    ends.push_back(store.size());
    // A folder name holding 0x01 or 0x02 (no Windows name can) may sort
    // among another folder's lines: its groups are then checked but for
    // being the folder's only one.
    bool plainNames = true;
    for (std::size_t k = 0; k < store.size(); ++k)
        plainNames =
            plainNames && store.path(k).find_first_of("\x01\x02") == std::string_view::npos;
    std::set<std::string> folders;
    std::size_t first = 0;
    std::size_t total = 0;
    std::vector<std::string_view> pieces;
    for (std::size_t end : ends) {
        check(end > first);
        total += end - first;
        const std::string folder = referenceFolder(store.path(first), doubleByte, depth);
        for (std::size_t k = first; k < end; ++k)
            check(referenceFolder(store.path(k), doubleByte, depth) == folder);
        if (end < store.size())
            check(referenceFolder(store.path(end), doubleByte, depth) != folder);
        check(!plainNames || folders.insert(folder).second);

        checkGroupFile(store, first, end);
        namePiecesOf(store.path(end - 1), doubleByte, depth, pieces);
        for (std::string_view piece : pieces) {
            auto last = static_cast<unsigned char>(piece.back());
            check(doubleByte == nullptr || !shiftJis.leads(last) ||
                  isSecondByte(piece.data(), piece.data() + piece.size() - 1, shiftJis));
        }
        std::string name =
            candidateName(outputNameOf("Disc", pieces, end - first, store.encoding()), 1);
        std::string countPart = "_" + std::to_string(end - first) + ".csv";
        check(name.compare(0, 4, "Disc") == 0);
        check(name.size() >= 4 + countPart.size());
        check(name.compare(name.size() - countPart.size(), countPart.size(), countPart) == 0);
        check(name.size() <= MAX_NAME_BYTES);
        for (std::size_t i = 4; i < name.size(); ++i) {
            check(fitForName(static_cast<unsigned char>(name[i])));
        }
        first = end;
    }
    check(total == store.size());
    return 0;
}
