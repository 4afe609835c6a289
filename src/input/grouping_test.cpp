#include "input/grouping.h"

#include "input/line_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The listing's lines as the store orders them, cut into its groups, each
// group's lines joined by " | " and named by its pieces ("" for none).
struct Grouped {
    std::vector<std::string> groups;
    std::vector<std::string> names;
};

Grouped grouped(const std::string &text, std::size_t depth) {
    platform::ByteBuffer bytes(platform::allocateBytes(text.size() + 1));
    std::memcpy(bytes.get(), text.data(), text.size());
    LineStore store;
    store.assign(std::move(bytes), text.size(), {});
    Grouped result;
    GroupBoundary boundary(nullptr, depth);
    // A group is named by its last line.
    auto nameGroupEndingAt = [&](std::size_t last) {
        std::vector<std::string_view> pieces;
        namePiecesOf(store.path(last), nullptr, depth, pieces);
        std::string name;
        for (std::string_view piece : pieces) {
            name += '_';
            name += piece;
        }
        result.names.push_back(name);
    };
    for (std::size_t k = 0; k < store.size(); ++k) {
        if (boundary.endsBefore(store.path(k))) nameGroupEndingAt(k - 1);
        if (k == 0 || result.names.size() == result.groups.size())
            result.groups.emplace_back();
        else
            result.groups.back() += " | ";
        result.groups.back() += store.line(k);
    }
    if (store.size() > 0) nameGroupEndingAt(store.size() - 1);
    return result;
}

// One group for every folder, whatever its name's last piece, however its
// files and subfolders sort, on whichever drive or server.
TEST(Grouping, OneGroupForEveryFolder) {
    struct Case {
        const char *what;
        std::string text;
        std::size_t depth;
        std::vector<std::string> groups;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"two Camera folders in two backups",
         "B:\\Backup\\Phone_2024\\DCIM\\Camera\\b.jpg\nB:\\Backup\\Phone_2023\\DCIM\\Camera\\a."
         "jpg\n",
         0,
         {"B:\\Backup\\Phone_2023\\DCIM\\Camera\\a.jpg",
          "B:\\Backup\\Phone_2024\\DCIM\\Camera\\b.jpg"},
         {"_Backup_Phone_2023_DCIM_Camera", "_Backup_Phone_2024_DCIM_Camera"}},
        {"a folder named like its parent",
         "C:\\repos\\MyApp\\MyApp\\Program.cs\nC:\\repos\\MyApp\\MyApp.sln\n",
         0,
         {"C:\\repos\\MyApp\\MyApp.sln", "C:\\repos\\MyApp\\MyApp\\Program.cs"},
         {"_repos_MyApp", "_repos_MyApp_MyApp"}},
        {"a folder's files around a subfolder",
         "D:\\Pics A\\c.jpg\nD:\\Pics\\z.jpg\nD:\\Pics\\Sub\\b.jpg\nD:\\Pics\\a.jpg\n",
         0,
         {"D:\\Pics\\a.jpg | D:\\Pics\\z.jpg", "D:\\Pics\\Sub\\b.jpg", "D:\\Pics A\\c.jpg"},
         {"_Pics", "_Pics_Sub", "_Pics A"}},
        {"drives, servers and letter case",
         "\\\\nas2\\photos\\x\\b\nC:\\Photos\\X\\a\n\\\\nas1\\PHOTOS\\x\\c\nD:\\photos\\x\\d\n",
         0,
         {"C:\\Photos\\X\\a | \\\\nas2\\photos\\x\\b | \\\\nas1\\PHOTOS\\x\\c | D:\\photos\\x\\d"},
         {"_photos_x"}},
        {"no folder, then files at a root, then folders",
         "D:\\A\\f\nD:\\b.txt\nPath,Size\nC:\\a.txt\nD:\\\n",
         0,
         {"Path,Size | D:\\", "C:\\a.txt | D:\\b.txt", "D:\\A\\f"},
         {"", "", "_A"}},
        {"empty pieces are no pieces",
         "D:\\Pics\\\\a\nD:\\\\Pics\\b\\\nD:\\Pics\\Sub\\c\nD:\\Pics\\d\n",
         0,
         {"D:\\Pics\\\\a | D:\\\\Pics\\b\\ | D:\\Pics\\d", "D:\\Pics\\Sub\\c"},
         {"_Pics", "_Pics_Sub"}},
        {"whole subtrees with a depth",
         "D:\\Pics\\Set01\\RAW\\a.nef\nD:\\Pics\\Set02\\c\nD:\\Pics\\Set01\\b.jpg\nD:\\Pics\\"
         "top.jpg\nD:\\Pics\\Set01\\RAW\\x\\d\n",
         2,
         {"D:\\Pics\\top.jpg",
          "D:\\Pics\\Set01\\b.jpg | D:\\Pics\\Set01\\RAW\\a.nef | "
          "D:\\Pics\\Set01\\RAW\\x\\d",
          "D:\\Pics\\Set02\\c"},
         {"_Pics", "_Pics_Set01", "_Pics_Set02"}},
        {"depth 1",
         "D:\\Pics\\Set01\\a\nD:\\Music\\b\nD:\\Pics\\c\n",
         1,
         {"D:\\Music\\b", "D:\\Pics\\c | D:\\Pics\\Set01\\a"},
         {"_Music", "_Pics"}},
    };
    for (const Case &c : cases) {
        Grouped got = grouped(c.text, c.depth);
        EXPECT_EQ(got.groups, c.groups) << c.what;
        EXPECT_EQ(got.names, c.names) << c.what;
    }
}

// The key's bytes, eight or four at a time, are the plain key's.
template <std::size_t Width> std::string keyInWords(const char *start, std::size_t size) {
    std::string words;
    for (std::size_t depth = 0; depth * Width + 1 < size; ++depth) {
        std::uint64_t word = orderWord<Width>(start, depth, nullptr);
        if constexpr (Width < 8) {
            EXPECT_EQ(word << (8 * Width), 0u) << "bytes below the word's";
        }
        for (std::size_t i = 0; i < Width; ++i) {
            char byte = static_cast<char>(word >> (56 - 8 * i));
            if (byte != 0) words += byte;
        }
    }
    return words;
}

TEST(Grouping, WordsAreThePlainKey) {
    // D:\abc\def\g has a separator at the end of each four bytes.
    for (const char *path :
         {"D:\\Pics\\Set01\\a.jpg,12", "D:\\a.txt", "\\\\nas\\s\\d\\f", "D:\\abc\\def\\g",
          "D:\\a very long folder name indeed\\and another\\file name.txt"}) {
        std::string key = orderKeyOf(path, nullptr);
        const char *start = orderKeyStart(path, nullptr);
        ASSERT_NE(start, nullptr) << path;
        EXPECT_EQ(atRoot(start, nullptr), key[0] == '\x01') << path;
        EXPECT_EQ(key[0] + keyInWords<8>(start, key.size()), key) << path;
        EXPECT_EQ(key[0] + keyInWords<4>(start, key.size()), key) << path;
    }
    EXPECT_EQ(orderKeyOf("D:\\Pics\\Set01\\A.jpg", nullptr), "\x02pics\x02set01\x01"
                                                             "a.jpg");
    EXPECT_EQ(orderKeyOf("Path,Size", nullptr), "");
}

} // namespace

namespace {

// Two separators in a row after the leading ones, or one at the end, make
// an empty piece, wherever they stand against the eight-byte steps of the
// search: every path of up to 20 bytes of a, \ and 0xDC (a separator's
// byte with its top bit set) is checked against the plain definition.
TEST(Grouping, EmptyPiecesAnywhere) {
    auto plainly = [](const std::string &path) {
        std::size_t first = path.find_first_not_of('\\');
        if (first == std::string::npos) return false;
        return path.back() == '\\' || path.find("\\\\", first) != std::string::npos;
    };
    const char bytes[] = {'a', '\\', '\xDC'};
    std::string path;
    for (std::size_t length = 1; length <= 20; ++length) {
        for (int variant = 0; variant < 400; ++variant) {
            path.assign(length, 'a');
            unsigned seed = static_cast<unsigned>(variant * 2654435761u + length);
            for (char &byte : path) {
                seed = seed * 1103515245u + 12345u;
                byte = bytes[(seed >> 16) % 3];
            }
            ASSERT_EQ(hasEmptyPiece(path, nullptr), plainly(path)) << path;
        }
    }
}

} // namespace
