#include "input/line_store.h"

#include "key_order.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

// The definition the store's ordering is checked against.
TEST(CompareSortKeys, KeyPairs) {
    struct Case {
        const char *a;
        const char *b;
        int expected;
    };
    const Case cases[] = {
        {"\\a\\y,2", "\\B\\x,1", -1}, // letters compare folded
        {"\\A_\\x", "\\AB\\x", -1},   // '_' sorts before every letter
        {"\\[", "\\a", -1},
        {"\\`", "\\a", -1}, // so does the rest of 0x5B..0x60
        {"\\{", "\\z", 1},  // '{' is above the letters
        {"\\Pics\\Set01\\A.jpg", "\\pics\\set01\\a.JPG", 0},
        {"\\Pics", "\\Pics\\x", -1},    // a proper prefix first
        {"\\caf\xC3\xA9", "\\cafe", 1}, // bytes above 0x7F are unsigned
        {"\\\xC9", "\\\xE9", -1},       // and never folded
        {"\\a very long common directory name\\X", "\\A VERY LONG COMMON DIRECTORY NAME\\y", -1},
        {"\\a very long common directory name\\Y", "\\A VERY LONG COMMON DIRECTORY NAME\\x", 1},
        {"\\0123456789abcdef@", "\\0123456789ABCDEF[", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sign(support::compareSortKeys(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(support::compareSortKeys(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

// Registers and orders text in store; returns its lines in order.
std::vector<std::string> storeLines(LineStore &store, const std::string &text,
                                    const ListingEncoding &encoding = {}) {
    platform::ByteBuffer bytes(platform::allocateBytes(text.size() + 1));
    std::memcpy(bytes.get(), text.data(), text.size());
    store.assign(std::move(bytes), text.size(), encoding);
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < store.size(); ++k)
        lines.emplace_back(store.line(k));
    return lines;
}

std::vector<std::string> storedLines(const std::string &text) {
    LineStore store(/*wideAllowance=*/0);
    return storeLines(store, text);
}

TEST(LineStore, RegistersTrimsAndOrders) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::string longLine = "D:\\L\\" + std::string(20000, 'x');
    const Case cases[] = {
        {"E:\\B\\x,1\nD:\\a\\y,2\n", {"D:\\a\\y,2", "E:\\B\\x,1"}},
        {"E:\\A\\x,1\nD:\\A\\x,1\nC:\\a\\X,1\n", {"E:\\A\\x,1", "D:\\A\\x,1", "C:\\a\\X,1"}},
        {"D:\\AB\\x\nD:\\A_\\x\n", {"D:\\A_\\x", "D:\\AB\\x"}},
        {"D:\\b\\x\nlast line without break", {"last line without break", "D:\\b\\x"}},
        // Lines without a key come first, in reading order.
        {"D:\\z\\1\nPath,Size\n\nD:\\a\\2\n  \n", {"Path,Size", "", "", "D:\\a\\2", "D:\\z\\1"}},
        {" \tD:\\a\\Caf\xC3\xA9 \r\n\xE9"
         "D:\\a\\b\xE9\n",
         {"\xE9"
          "D:\\a\\b\xE9",
          "D:\\a\\Caf\xC3\xA9"}},
        {longLine + "\nD:\\A\\1\n", {"D:\\A\\1", longLine}},
        {"", {}},
        {"\n", {""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(storedLines(c.text), c.expected) << c.text;
}

// A large listing, as its preparing parted it and counted its line ends,
// with a header line and a last line without a LF: the same lines as a
// store that counts them itself, and every line's second path counted,
// the header's too.
TEST(LineStore, TakesTheLinesAsPrepared) {
    std::string text = "D:\\Header,C:\\Old\r\n";
    SecondPaths wanted{1, 1};
    for (int i = 0; text.size() < (3u << 20); ++i) {
        const bool second = i % 7 == 0;
        const std::string line = "D:\\F" + std::to_string(i % 500) + "\\f" + std::to_string(i) +
                                 ",12," + (second ? "C:\\Old\\f" : "new");
        text += line + (i % 3 == 0 ? "\r\n" : "\n");
        ++wanted.pathLines;
        wanted.withSecondPath += second;
    }
    text += "D:\\F1\\last,1,\\\\nas\\f";
    ++wanted.pathLines;
    ++wanted.withSecondPath;
    ListingLayout layout;
    layout.headerLines = 1;
    layout.secondPaths = true;
    auto stored = [&](bool prepared) {
        platform::ByteBuffer bytes(platform::allocateBytes(text.size() + 1));
        std::memcpy(bytes.get(), text.data(), text.size());
        const PreparedText ready = prepareByteText(bytes.get(), text.size(), 0);
        EXPECT_TRUE(ready.lineEnds.known);
        LineStore store;
        store.assign(std::move(bytes), ready.size, {}, layout, false,
                     prepared ? ready.lineEnds : LineEnds{});
        EXPECT_EQ(store.secondPaths().pathLines, wanted.pathLines);
        EXPECT_EQ(store.secondPaths().withSecondPath, wanted.withSecondPath);
        std::vector<std::string> lines;
        for (std::size_t k = 0; k < store.size(); ++k)
            lines.emplace_back(store.line(k));
        return lines;
    };
    const std::vector<std::string> lines = stored(true);
    EXPECT_EQ(lines.size(), wanted.pathLines - 1);
    EXPECT_EQ(lines, stored(false));
}

TEST(LineStore, StableForManyEqualKeys) {
    // Keys equal but for letter case; what precedes the first backslash
    // (here the reading order) takes no part in the order.
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += std::to_string(i) + (i % 3 ? ":\\Dir\\f,1\n" : ":\\DIR\\F,1\n");
    }
    std::vector<std::string> lines = storedLines(text);
    ASSERT_EQ(lines.size(), 3000u);
    for (std::size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(std::stoi(lines[k]), static_cast<int>(k));
}

void checkOrderOfRandomLines(int count, bool cleanPaths, const std::string &tail);

TEST(LineStore, OrderIsTheKeyOrderAndStable) {
    // Long shared prefixes and keys that end at and around eight-byte steps
    // exercise every depth of the ordering; a large listing is registered
    // and ordered on two cores, to the same order. Paths with empty pieces
    // are ordered by clean copies; paths without are marked as they are
    // registered. Short lines take short entries, four key bytes at a time;
    // lines with a long tail of fields take the others.
    for (int lines : {4000, 150000}) {
        for (bool clean : {false, true}) {
            for (const char *tail : {"", ",2024-01-05 12:00:00,1234567890,archive"}) {
                SCOPED_TRACE(std::to_string(lines) + (clean ? " clean" : "") + tail);
                checkOrderOfRandomLines(lines, clean, tail);
            }
        }
    }
}

TEST(LineStore, FoldersTogetherInKeyOrder) {
    // Many lines to a folder: each folder's lines are put together first
    // and the folders ordered by their keys, which must give the order of
    // the lines' keys: '_' and '[' against letters, letter case, a folder
    // against its subfolders and against names it begins. A folder with a
    // byte below 0x03 (here one whose lines fall among those of another
    // folder) is sorted as the rest are. A long tail gives the
    // lines full entries; the larger listing is grouped on two cores. The
    // folders are found as the lines are registered, or, in a listing with
    // an empty piece in a path, in the clean copies of the paths; a folder
    // is one folder however little of the line follows it.
    const std::string folders[] = {"Pics",
                                   "pics\\Set",
                                   "PICS\\set\\A",
                                   "Pics Set",
                                   "PicsSet",
                                   "A_",
                                   "AB",
                                   "a[b]",
                                   "_",
                                   "caf\xC9",
                                   "caf\xE9",
                                   "Z\\a\\b\\c\\d\\e\\f\\g",
                                   "z\\A",
                                   "a very long folder name that runs past eight bytes",
                                   "a",
                                   "a\x01"
                                   "c"};
    const std::string names[] = {"a", "B", "_", "IMG_0001.JPG", "img_0001.jpg"};
    for (int count : {2000, 150000}) {
        for (const char *variant :
             {"", " with a low byte", " with an empty piece", " of bare paths"}) {
            const bool low = variant == std::string(" with a low byte");
            SCOPED_TRACE(std::to_string(count) + variant);
            std::mt19937 random(5);
            std::string text;
            std::vector<std::string> expected;
            if (variant == std::string(" with an empty piece")) {
                text = "D:\\Pics\\\\a1,2024-01-05 12:00:00,1234567890\n";
                expected.push_back(text.substr(0, text.size() - 1));
            }
            for (int i = 0; i < count; ++i) {
                const bool bare = variant == std::string(" of bare paths");
                // Bare paths end a few bytes past their folders, which are
                // then read to their ends alone; their folders are long, so
                // that the lines keep full entries.
                const std::string folder = (bare ? "Archive of old photographs\\" : "") +
                                           folders[random() % (low ? 16 : 15)];
                const std::string &name = names[random() % 5];
                // A few files at a root and lines without a folder come first.
                const std::string path = random() % 50 == 0   ? "D:\\" + name
                                         : random() % 50 == 0 ? name
                                                              : "D:\\" + folder + "\\" + name;
                std::string line = path + std::to_string(random() % 50);
                if (!bare) line += ",2024-01-05 12:00:00,1234567890";
                text += line + "\n";
                expected.push_back(line);
            }
            std::stable_sort(expected.begin(), expected.end(), support::storeOrder);
            LineStore store(/*wideAllowance=*/0);
            const std::vector<std::string> lines = storeLines(store, text);
            EXPECT_EQ(lines, expected);
            // Where the folders start is where the folder changes, from the
            // first line in a folder on; a folder with a low byte is sorted.
            std::vector<std::size_t> starts;
            if (!low) {
                GroupBoundary boundary(nullptr, 0);
                for (std::size_t k = 0; k < store.size(); ++k) {
                    // The path as the writer sees it: clean, where a path
                    // has an empty piece.
                    const std::string_view path = store.path(k);
                    const bool inFolder = std::count(path.begin(), path.end(), '\\') > 1;
                    if (boundary.endsBefore(path) && inFolder) starts.push_back(k);
                }
            }
            EXPECT_EQ(store.folderStarts(), starts);
        }
    }
}

TEST(LineStore, FoldersTogetherInKeyOrderInADoubleByteCodePage) {
    // In code page 932 a character's second byte may be a backslash (0x5C
    // in "\x95\x5C") or an ASCII letter (0x41 in "\x83\x41"): neither is a
    // separator nor folded, while letters of their own are.
    CodePage shiftJis;
    ASSERT_TRUE(builtInCodePage(932, shiftJis));
    const std::string folders[] = {"\x95\x5C",
                                   "\x95\x5C\\x",
                                   "\x95\x5C"
                                   "A",
                                   "\x95\x5C"
                                   "a",
                                   "\x83\x41",
                                   "\x83\x61",
                                   "\x83\x41\\B",
                                   "A\x83\x41",
                                   "a\x83\x41",
                                   "Z"};
    for (int count : {2000, 150000}) {
        SCOPED_TRACE(count);
        std::mt19937 random(7);
        std::string text;
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) {
            std::string line = "D:\\" + folders[random() % 10] + "\\" +
                               (random() % 2 ? "\x83\x41" : "a") + std::to_string(random() % 50) +
                               ",2024-01-05 12:00:00,1234567890";
            text += line + "\n";
            expected.push_back(line);
        }
        std::stable_sort(
            expected.begin(), expected.end(), [&](const std::string &a, const std::string &b) {
                const std::string x = orderKeyOf(a, &shiftJis);
                const std::string y = orderKeyOf(b, &shiftJis);
                return std::lexicographical_compare(
                    x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
                        return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
                    });
            });
        ListingEncoding encoding;
        encoding.namesInCodePage = true;
        encoding.codePage = shiftJis;
        LineStore store(/*wideAllowance=*/0);
        const std::vector<std::string> lines = storeLines(store, text, encoding);
        EXPECT_EQ(lines, expected);
        std::vector<std::size_t> starts;
        GroupBoundary boundary(&shiftJis, 0);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (boundary.endsBefore(lines[k])) starts.push_back(k);
        }
        starts.insert(starts.begin(), 0);
        EXPECT_EQ(store.folderStarts(), starts);
    }
}

void checkOrderOfRandomLines(int count, bool cleanPaths, const std::string &tail) {
    const std::string pieces[] = {"\\",     "a",      "A",    "_", "Z",  "\xE9",
                                  "photos", "PHOTOS", "2024", "x", ",1", "12345678"};
    std::mt19937 random(11);
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
        std::string line = random() % 8 ? "D:" : "";
        for (int n = random() % 9; n > 0; --n) {
            const std::string &piece = pieces[random() % 12];
            if (!cleanPaths || piece != "\\" || (!line.empty() && line.back() != '\\'))
                line += piece;
        }
        if (cleanPaths && !line.empty() && line.back() == '\\') line.pop_back();
        line += tail;
        text += line + "\n";
        expected.push_back(line);
    }
    // The last line may end without a break.
    if (cleanPaths) text.pop_back();
    std::stable_sort(expected.begin(), expected.end(), support::storeOrder);
    EXPECT_EQ(storedLines(text), expected);
}

} // namespace

namespace {

// Header lines stay apart; with a path column each record (over several
// lines when a quote holds line breaks) is one unit, ordered by its field.
TEST(LineStore, HeaderAndRecordsOfAPathColumn) {
    struct Case {
        std::string text;
        ListingLayout layout;
        std::vector<std::string> header;
        std::vector<std::string> records;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"Path,Size", {1, false, 0, ','}, {"Path,Size"}, {}, {}},
        {"#TYPE X\n\"A\",\"P\"\n\"x\",\"D:\\b\\f\"\n \"y\",\"D:\\a\\g\" \n",
         {2, true, 1, ','},
         {"#TYPE X", "\"A\",\"P\""},
         {"\"y\",\"D:\\a\\g\"", "\"x\",\"D:\\b\\f\""},
         {"D:\\a\\g", "D:\\b\\f"}},
        {"\"z\n  kept  \",D:\\b\\f\n1,D:\\A\\g  \n2\n",
         {0, true, 1, ','},
         {},
         {"2", "1,D:\\A\\g", "\"z\n  kept  \",D:\\b\\f"},
         {"", "D:\\A\\g", "D:\\b\\f"}},
    };
    for (const Case &c : cases) {
        platform::ByteBuffer bytes(platform::allocateBytes(c.text.size() + 1));
        std::memcpy(bytes.get(), c.text.data(), c.text.size());
        LineStore store;
        ASSERT_EQ(store.assign(std::move(bytes), c.text.size(), {}, c.layout), std::string::npos)
            << c.text;
        std::vector<std::string> header(store.headerLines().begin(), store.headerLines().end());
        EXPECT_EQ(header, c.header) << c.text;
        std::vector<std::string> records, paths;
        for (std::size_t k = 0; k < store.size(); ++k) {
            records.emplace_back(store.line(k));
            paths.emplace_back(store.path(k));
        }
        EXPECT_EQ(records, c.records) << c.text;
        if (c.layout.column) {
            EXPECT_EQ(paths, c.paths) << c.text;
        }
    }
    const std::string open = "D:\\a\\f,1\n\"D:\\a\\g,2\nD:\\a\\h,3\n";
    platform::ByteBuffer bytes(platform::allocateBytes(open.size() + 1));
    std::memcpy(bytes.get(), open.data(), open.size());
    LineStore store;
    EXPECT_EQ(store.assign(std::move(bytes), open.size(), {}, {0, true, 0, ','}), 9u);
}

} // namespace

namespace {

struct Registered {
    std::vector<std::string> records;
    std::vector<std::string> paths;
};

Registered registeredRecords(const std::string &text, std::size_t field, std::size_t allowance) {
    platform::ByteBuffer bytes(platform::allocateBytes(text.size() + 1));
    std::memcpy(bytes.get(), text.data(), text.size());
    LineStore store(allowance);
    EXPECT_EQ(store.assign(std::move(bytes), text.size(), {}, {0, true, field, ','}),
              std::string::npos);
    // Read in pieces first, the store left as it is, then whole: the same
    // records.
    std::vector<std::string> joined;
    for (std::size_t k = 0; k < store.size(); ++k) {
        const LineStore::LinePieces pieces = store.linePieces(k);
        joined.emplace_back(pieces.before);
        if (pieces.between != 0) joined.back() += pieces.between;
        joined.back() += pieces.after;
    }
    for (std::size_t k = 0; k < store.size(); ++k)
        EXPECT_EQ(joined[k], store.line(k)) << k;
    Registered got;
    for (std::size_t k = 0; k < store.size(); ++k) {
        got.records.emplace_back(store.line(k));
        got.paths.emplace_back(store.path(k));
    }
    return got;
}

// Paths that stand whole in their records are read in place, ended there
// while they are ordered and given back their bytes; one path that does not
// (a doubled quote) has every path copied. Both give the same records, byte
// for byte, and the same paths, in short entries and in the others.
TEST(LineStore, PathsReadInPlaceAsCopiesAre) {
    const std::string fields[] = {"D:\\a\\f",   "\"D:\\b\\g\"", "D:\\A\\h  ", "\"D:\\a\\ x \"",
                                  "",           "\"\"",         "12",         "\"two\nlines\"",
                                  "D:\\c\\k,1", "  D:\\a\\f",   "x"};
    std::mt19937 random(5);
    for (int round = 0; round < 40; ++round) {
        const std::size_t field = random() % 3;
        std::string text;
        for (int r = 0; r < 60; ++r) {
            if (random() % 15 == 0) {
                text += random() % 2 ? "\n" : "   \n";
                continue;
            }
            const int count = 1 + static_cast<int>(random() % 4);
            for (int f = 0; f < count; ++f) {
                if (f > 0) text += ',';
                text += fields[random() % std::size(fields)];
            }
            text += random() % 4 ? "\n" : " \t\n";
        }
        if (random() % 2) text.pop_back(); // the last record without a break
        // A record first whose path has a doubled quote: every path is copied.
        const std::string copied = "\"no \"\"path\"\"\",\"no \"\"path\"\"\",\"no \"\"path\"\"\"\n";
        for (std::size_t allowance : {std::size_t{0}, LineStore::WIDE_ALLOWANCE}) {
            SCOPED_TRACE(text + " field " + std::to_string(field));
            Registered inPlace = registeredRecords(text, field, allowance);
            Registered copies = registeredRecords(copied + text, field, allowance);
            ASSERT_FALSE(copies.records.empty());
            EXPECT_EQ(copies.records.front(), copied.substr(0, copied.size() - 1));
            copies.records.erase(copies.records.begin());
            copies.paths.erase(copies.paths.begin());
            EXPECT_EQ(inPlace.records, copies.records);
            EXPECT_EQ(inPlace.paths, copies.paths);
        }
    }
}

} // namespace
