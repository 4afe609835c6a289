#include "split/present_files.h"

#include "platform/platform.h"
#include "scratch_folder.h"
#include "split/group_bytes.h"
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the set holds is what was put in, through its growth: 0, values that
// share their slot (differing only in their top 16 bits), and values put
// in twice.
TEST(HashSet, HoldsWhatWasPutIn) {
    HashSet set;
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(0));
    std::mt19937_64 random(3);
    std::vector<std::uint64_t> in, out;
    for (int i = 0; i < 5000; ++i) {
        in.push_back(random());
        out.push_back(random());
        if (i < 2000) in.push_back(std::uint64_t(i + 1) << 48); // all in one slot
    }
    in.push_back(0);
    for (std::size_t k = 0; k < in.size(); ++k) {
        set.insert(in[k]);
        set.insert(in[k / 2]);
    }
    EXPECT_FALSE(set.empty());
    for (std::uint64_t value : in)
        EXPECT_TRUE(set.contains(value)) << value;
    for (std::uint64_t value : out)
        EXPECT_FALSE(set.contains(value)) << value;
    HashSet zero;
    zero.insert(0);
    EXPECT_FALSE(zero.empty());
    EXPECT_TRUE(zero.contains(0));
    EXPECT_FALSE(zero.contains(1));
}

// A group as the folder's files are compared with it, counting how often
// a file is read for it.
class FakeGroup : public GroupContent {
  public:
    explicit FakeGroup(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() override { return bytes_.size(); }
    std::uint64_t hash() override {
        ContentHash content;
        content.add(bytes_.data(), bytes_.size());
        return content.value();
    }
    bool heldBy(const std::string &name) override {
        ++reads;
        std::ifstream file(fs::u8path(name), std::ios::binary);
        std::string held((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return held == bytes_;
    }
    int reads = 0;

  private:
    std::string bytes_;
};

class PresentFilesTest : public ScratchFolderTest {
  protected:
    void put(const char *name, const std::string &bytes) const {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    // The key of the group whose first name is P_A_1.csv.
    std::uint64_t key() const { return foldedNameHash(at("P_A_1.csv")); }
    std::string baseOf(const std::string &name) const {
        return name.empty() ? name : fs::u8path(name).filename().string();
    }
};

TEST_F(PresentFilesTest, FindsEachGroupAmongNumberedFormsOfEqualSizeReadingEachFileAtMostTwice) {
    put("P_A_1.csv", "bbbb\r\n");
    put("P_A_1 (3).csv", "aaaa\r\n");
    put("P_A_1 (7).csv", "cccc\r\n");
    put("P_A_1 (x).csv", "aaaa\r\n"); // no number: not one of the forms
    put("Q_A_1.csv", "aaaa\r\n");     // another group's name
    PresentFiles present;
    present.readFolderOf(at("P_A_1.csv"));
    FakeGroup a("aaaa\r\n"), b("bbbb\r\n"), c("cccc\r\n"), d("dddd\r\n");
    // Tried in number order: the file of 1 is read, then hashed, before (3).
    EXPECT_EQ(baseOf(present.present(key(), a)), "P_A_1 (3).csv");
    EXPECT_EQ(a.reads, 2);
    EXPECT_EQ(baseOf(present.present(key(), c)), "P_A_1 (7).csv");
    EXPECT_EQ(baseOf(present.present(key(), b)), "P_A_1.csv");
    EXPECT_EQ(b.reads, 1); // found by its hash, then read once
    EXPECT_EQ(present.present(key(), d), "");
    EXPECT_EQ(d.reads, 0); // no file of its size and hash is left
}

TEST_F(PresentFilesTest, FindsAFileWhoseNameDiffersInLetterCase) {
    put("p_a_1 (2).CSV", "aaaa\r\n");
    PresentFiles present;
    present.readFolderOf(at("P_A_1.csv"));
    FakeGroup a("aaaa\r\n");
    EXPECT_EQ(baseOf(present.present(key(), a)), "p_a_1 (2).CSV");
}

TEST_F(PresentFilesTest, NumbersLookedAtOrWrittenArePassedOver) {
    put("P_A_1.csv", "bbbb\r\n");
    PresentFiles present;
    present.readFolderOf(at("P_A_1.csv"));
    FakeGroup a("aaaa\r\n");
    EXPECT_EQ(present.present(key(), a), "");
    const std::uint64_t second = foldedNameHash(at("P_A_1 (2).csv"));
    EXPECT_EQ(present.firstNumber(key()), 1u);
    EXPECT_TRUE(present.passOver(key(), 1, key()));
    EXPECT_FALSE(present.passOver(key(), 2, second));
    present.wrote(second);
    EXPECT_TRUE(present.passOver(key(), 2, second));
    present.claim(key(), 2);
    EXPECT_EQ(present.firstNumber(key()), 3u);
}

TEST_F(PresentFilesTest, AFileThatAppearsAfterTheFolderWasReadIsFoundOnceLookedAt) {
    PresentFiles present;
    present.readFolderOf(at("P_A_1.csv"));
    put("P_A_1.csv", "aaaa\r\n");
    FakeGroup a("aaaa\r\n");
    EXPECT_EQ(present.present(key(), a), "");
    // The system layer learns of a late file when publishing runs into it;
    // claiming the name enters it in the folder's index the same way.
    platform::claimName(at("P_A_1.csv").c_str());
    present.lookAt(key(), at("P_A_1.csv"), 1);
    EXPECT_EQ(baseOf(present.present(key(), a)), "P_A_1.csv");
}

TEST_F(PresentFilesTest, EmptyFilesAreTakenOnlyWhileStillEmpty) {
    put("P_A_1.csv", "");
    put("P_A_1 (2).csv", "");
    put("P_A_1 (3).csv", "");
    PresentFiles present;
    present.readFolderOf(at("P_A_1.csv"));
    FakeGroup a("aaaa\r\n");
    EXPECT_EQ(present.present(key(), a), "");
    ASSERT_TRUE(present.anyEmpty());
    EXPECT_EQ(baseOf(present.nextEmpty(key())), "P_A_1.csv");
    put("P_A_1 (2).csv", "written meanwhile\r\n");
    EXPECT_EQ(baseOf(present.nextEmpty(key())), "P_A_1 (3).csv");
    EXPECT_EQ(present.nextEmpty(key()), "");
    EXPECT_FALSE(present.anyEmpty());
}

} // namespace
