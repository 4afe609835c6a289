#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/report_batch.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#endif

namespace {

namespace fs = std::filesystem;

class PlatformTest : public ScratchFolderTest {
  protected:
    void writeFile(const char *name, const std::string &bytes) const {
        platform::WorkFile *file = nullptr;
        ASSERT_EQ(platform::createWorkFile(at(name).c_str(), file), platform::CreateStatus::Created)
            << name;
        ASSERT_TRUE(platform::writeWorkFile(file, bytes.data(), bytes.size()));
        ASSERT_TRUE(platform::keepWorkFile(file));
    }

    std::string readFile(const char *name, std::size_t capacity) const {
        platform::InputFile *input = platform::openInput(at(name).c_str());
        EXPECT_NE(input, nullptr) << name;
        if (input == nullptr) return {};
        std::string bytes;
        std::string block(capacity, '\0');
        std::size_t count = 0;
        while (platform::readBytes(input, bytes.size(), block.data(), capacity, count) ==
               platform::ReadStatus::Data)
            bytes.append(block, 0, count);
        platform::closeInput(input);
        return bytes;
    }
};

// Files are written and read byte for byte: no line break or Ctrl-Z is
// translated on either build.
TEST_F(PlatformTest, BytesGoThroughUnchanged) {
    const std::string bytes("a\r\nb\n\x1a\r\0\xFF\xFE", 11);
    writeFile("bytes.csv", bytes);
    for (std::size_t capacity : {1, 3, 4096})
        EXPECT_EQ(readFile("bytes.csv", capacity), bytes);
    std::uint64_t size = 0;
    ASSERT_TRUE(platform::findFileSize(at("bytes.csv").c_str(), size));
    EXPECT_EQ(size, bytes.size());
    // A read starts where it is told, whatever was read before; at or past
    // the end it finds the end.
    platform::InputFile *input = platform::openInput(at("bytes.csv").c_str());
    ASSERT_NE(input, nullptr);
    char block[16];
    std::size_t count = 0;
    EXPECT_EQ(platform::readBytes(input, 7, block, sizeof block, count),
              platform::ReadStatus::Data);
    EXPECT_EQ(std::string(block, count), bytes.substr(7));
    EXPECT_EQ(platform::readBytes(input, 1, block, 2, count), platform::ReadStatus::Data);
    EXPECT_EQ(std::string(block, count), bytes.substr(1, 2));
    for (std::uint64_t end : {bytes.size(), bytes.size() + 100}) {
        EXPECT_EQ(platform::readBytes(input, end, block, sizeof block, count),
                  platform::ReadStatus::End);
        EXPECT_EQ(count, 0u);
    }
    platform::closeInput(input);
}

// Names are UTF-8 text, compared as Windows compares them, and a rename
// never replaces a file whose name differs only in letter case.
TEST_F(PlatformTest, NamesAreTextAndNeverReplaced) {
    writeFile("Caf\xC3\xA9_1.csv", "first");
    platform::ExistingFile existing;
    ASSERT_TRUE(platform::findExisting(at("CAF\xC3\x89_1.CSV").c_str(), existing));
    EXPECT_EQ(existing.name, at("Caf\xC3\xA9_1.csv"));
    EXPECT_EQ(existing.size, 5u);
    EXPECT_TRUE(existing.regular);
    EXPECT_FALSE(platform::findExisting(at("Cafe_1.csv").c_str(), existing));

    platform::WorkFile *file = nullptr;
    writeFile("temp.csv", "taken");
    EXPECT_EQ(platform::createWorkFile(at("TEMP.CSV").c_str(), file),
              platform::CreateStatus::Exists);
    ASSERT_EQ(platform::createWorkFile(at("work.csv").c_str(), file),
              platform::CreateStatus::Created);
    ASSERT_TRUE(platform::writeWorkFile(file, "second", 6));
    EXPECT_EQ(platform::publishWorkFile(file, at("CAF\xC3\x89_1.csv").c_str()),
              platform::PublishStatus::TargetExists);
    EXPECT_EQ(readFile("Caf\xC3\xA9_1.csv", 64), "first");
    EXPECT_EQ(platform::publishWorkFile(file, at("\xCE\xA9mega_1.csv").c_str()),
              platform::PublishStatus::Done);
    EXPECT_TRUE(platform::closeWorkFile(file));
    EXPECT_EQ(readFile("\xCE\xA9mega_1.csv", 64), "second");
    EXPECT_FALSE(fs::exists(folder_ / "work.csv"));
    EXPECT_TRUE(platform::findExisting(at("\xCF\x89MEGA_1.csv").c_str(), existing));
    EXPECT_TRUE(platform::removeFile(at("\xCE\xA9mega_1.csv").c_str()));
}

// The folder index keeps every name through many claims and releases (the
// writer claims and releases the working file's name for every file): a
// name is found, letter case aside, until it is released, and the names
// are visited in the order they came.
TEST_F(PlatformTest, FolderIndexKeepsNamesThroughClaimsAndReleases) {
    writeFile("Listed.csv", "x");
    platform::FolderIndex index;
    auto path = [&](const std::string &name) {
        return platform::os::indexName(at(name.c_str()).c_str());
    };
    std::vector<std::string> expected = {"Listed.csv"};
    ASSERT_NE(index.find(path("LISTED.CSV")), nullptr);
    EXPECT_EQ(*index.find(path("LISTED.CSV")), "Listed.csv");
    EXPECT_FALSE(index.claim(path("listed.csv")));
    for (int round = 0; round < 3000; ++round) {
        // Claimed and released again and again, among names that stay.
        ASSERT_TRUE(index.claim(path("temp.csv"))) << round;
        const std::string name = "Part_" + std::to_string(round) + ".csv";
        ASSERT_TRUE(index.claim(path(name)));
        expected.push_back(name);
        index.release(path("TEMP.csv"));
        ASSERT_EQ(index.find(path("temp.csv")), nullptr) << round;
        if (round % 7 == 6) {
            const std::string gone = "Part_" + std::to_string(round - 3) + ".csv";
            index.release(path(gone));
            std::erase(expected, gone);
            ASSERT_EQ(index.find(path(gone)), nullptr);
        }
    }
    // Most names gone at once: those left are still found past the gaps.
    std::vector<std::string> kept;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        if (k % 10 == 0)
            kept.push_back(expected[k]);
        else
            index.release(path(expected[k]));
    }
    expected = kept;
    std::vector<std::string> visited;
    index.forEach(platform::FolderIndex::folderOf(path("x")), [&](std::string_view name) {
        // The folder's own entries, as the system lists them.
        if (name != "." && name != "..") visited.emplace_back(name);
    });
    EXPECT_EQ(visited, expected);
    for (const std::string &name : expected) {
        std::string folded = name;
        for (char &c : folded)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string *found = index.find(path(folded));
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(*found, name);
    }
}

// Discarding removes the working file, and only while its name still leads
// to the file written.
TEST_F(PlatformTest, DiscardRemovesOnlyTheFileWritten) {
    platform::WorkFile *file = nullptr;
    ASSERT_EQ(platform::createWorkFile(at("work.csv").c_str(), file),
              platform::CreateStatus::Created);
    ASSERT_TRUE(platform::writeWorkFile(file, "ours", 4));
    platform::discardWorkFile(file);
    EXPECT_FALSE(fs::exists(folder_ / "work.csv"));
}

#ifndef _WIN32
// Where the file system can, the working file has no name while it is
// written: no other program can open it, and nothing is left if the run
// dies. It appears only under the name it is published with.
TEST_F(PlatformTest, WorkingFileHasNoNameUntilPublished) {
    int probe = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) GTEST_SKIP() << "the file system here has no nameless files";
    ::close(probe);
    platform::WorkFile *file = nullptr;
    ASSERT_EQ(platform::createWorkFile(at("temp.csv").c_str(), file),
              platform::CreateStatus::Created);
    ASSERT_TRUE(platform::writeWorkFile(file, "ours", 4));
    EXPECT_TRUE(fs::is_empty(folder_));
    ASSERT_EQ(platform::publishWorkFile(file, at("A_1.csv").c_str()),
              platform::PublishStatus::Done);
    EXPECT_TRUE(platform::closeWorkFile(file));
    EXPECT_EQ(readFile("A_1.csv", 64), "ours");
    EXPECT_EQ(fs::status(folder_ / "A_1.csv").permissions() & fs::perms::owner_write,
              fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(folder_ / "temp.csv"));

    // A group that cannot be published stays under the working file's name.
    ASSERT_EQ(platform::createWorkFile(at("temp.csv").c_str(), file),
              platform::CreateStatus::Created);
    ASSERT_TRUE(platform::writeWorkFile(file, "kept", 4));
    EXPECT_EQ(platform::publishWorkFile(file, at("A_1.csv").c_str()),
              platform::PublishStatus::TargetExists);
    EXPECT_TRUE(platform::keepWorkFile(file));
    EXPECT_EQ(readFile("temp.csv", 64), "kept");
}
#endif

// A folder is locked by its one name: another spelling of it (a separator
// at the end, "." in it) finds the lock taken. The second look comes from
// another thread, as a lock taken twice by one thread would be its own.
TEST_F(PlatformTest, LockHoldsForEverySpellingOfTheFolder) {
    fs::create_directories(folder_ / "locked");
    std::string why;
    ASSERT_EQ(platform::lockFolder(platform::folderName(at("locked").c_str()).c_str(), why),
              platform::LockStatus::Locked)
        << why;
    for (std::string spelling : {at("locked") + "\\", at("locked") + "\\\\", at("locked\\.") + "\\",
                                 at("locked\\..\\locked")}) {
        platform::LockStatus second = platform::LockStatus::Locked;
        std::thread other([&] {
            second = platform::lockFolder(platform::folderName(spelling.c_str()).c_str(), why);
        });
        other.join();
        EXPECT_EQ(second, platform::LockStatus::Busy) << spelling;
    }
}

// Folders are made on the way to the one asked for, and each that was made
// is told, so that a run that fails can remove them again.
TEST_F(PlatformTest, FoldersMadeAreTold) {
    std::vector<std::string> made;
    std::string deep = at("a\\b\\c");
    ASSERT_EQ(platform::makeFolders(deep.c_str(), made), platform::FolderStatus::Ready);
    EXPECT_EQ(made.size(), 3u);
    made.clear();
    ASSERT_EQ(platform::makeFolders(at("a\\b\\d").c_str(), made), platform::FolderStatus::Ready);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(platform::removeFolder(made[0].c_str()));
    EXPECT_FALSE(platform::removeFolder(at("a").c_str())) << "a folder that holds one stays";
    EXPECT_TRUE(fs::is_directory(folder_ / "a" / "b" / "c"));
}

// The stamp of a file that nobody touches stays; writing changes it.
TEST_F(PlatformTest, StampShowsAChange) {
    writeFile("list.csv", "D:\\A\\f,1\r\n");
    platform::InputFile *input = platform::openInput(at("list.csv").c_str());
    ASSERT_NE(input, nullptr);
    platform::FileStamp before, again, after;
    ASSERT_TRUE(platform::stampInput(input, before));
    ASSERT_TRUE(platform::stampInput(input, again));
    EXPECT_EQ(before, again);
    EXPECT_EQ(before.size, 10u);
    {
        std::FILE *more = std::fopen((folder_ / "list.csv").string().c_str(), "ab");
        ASSERT_NE(more, nullptr);
        std::fputs("D:\\A\\g,2\r\n", more);
        std::fclose(more);
    }
    ASSERT_TRUE(platform::stampInput(input, after));
    EXPECT_NE(before, after);
    platform::closeInput(input);
    writeFile("other.csv", "D:\\A\\f,1\r\n");
    EXPECT_TRUE(platform::sameFile(at("list.csv").c_str(), at("list.csv").c_str()));
    EXPECT_FALSE(platform::sameFile(at("list.csv").c_str(), at("other.csv").c_str()));
}

TEST_F(PlatformTest, OpenTestTellsMissingFromPresent) {
    writeFile("here.csv", "x");
    EXPECT_EQ(platform::openTest(at("here.csv").c_str()), platform::OpenStatus::Opened);
    EXPECT_EQ(platform::openTest(at("gone.csv").c_str()), platform::OpenStatus::Missing);
    fs::create_directory(folder_ / "folder");
    EXPECT_EQ(platform::openTest(at("folder").c_str()), platform::OpenStatus::Folder);
}

} // namespace

namespace {

// Reports that come quickly are held back and come out whole and in order:
// when a batch is full, when a line comes after a pause, and when flushed.
TEST(ReportBatch, HoldsQuickLinesBackAndWritesThemWhole) {
    std::vector<std::string> writes;
    std::uint64_t now = 1000;
    platform::ReportBatch batch([&](std::string_view text) { writes.emplace_back(text); },
                                [&] { return now; });
    batch.add("banner\n");
    ASSERT_EQ(writes.size(), 1u) << "the first line after a pause goes out at once";
    batch.add("  0 lines tokenized. \r");
    batch.add("  A_1.csv written. 50% done.\n");
    EXPECT_EQ(writes.size(), 1u);
    now += platform::ReportBatch::INTERVAL_MS;
    batch.add("  B_1.csv written. 100% done.\n");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], "  0 lines tokenized. \r  A_1.csv written. 50% done.\n"
                         "  B_1.csv written. 100% done.\n");
    std::string line = "  C_1.csv written. 100% done.\n";
    std::size_t added = 0;
    while (writes.size() == 2) {
        batch.add(line);
        ++added;
    }
    EXPECT_EQ(writes[2].size(), added * line.size());
    EXPECT_GE(writes[2].size(), platform::ReportBatch::LIMIT_BYTES);
    batch.add("  held\n");
    batch.flush();
    batch.flush();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[3], "  held\n");
}

} // namespace
