/*
 * Checks three groups of text helpers against tables of inputs. Trimming removes leading and
 * trailing blanks and control bytes below 0x20, and keeps bytes 0x7F and above. The in-place form
 * returns the buffer's own start and agrees with trimmed. compareIgnoreAsciiCase folds only a to z
 * and orders bytes as unsigned. The name helpers take what follows the last '/', '\\' or drive
 * colon as the base name, and derive an output prefix from it.
 */
#include "text/text.h"

#include "text_extras.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using support::compareIgnoreAsciiCase;
using support::trimInPlace;

// One row: the text to trim and what both the in-place and the copying trim must give for it.
struct TrimCase {
    std::string input;
    std::string expected;
};

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, TrimsOnlyControlBytesAndBlanks) {
    std::string buffer = GetParam().input;
    // The pushed '\0' puts a terminator inside the string's own contents, so trimInPlace works on
    // a writable NUL-terminated buffer it may shorten.
    buffer.push_back('\0');
    char *result = trimInPlace(buffer.data());
    // Leading bytes must be dropped by moving the text to the buffer's start, not by returning a
    // pointer further in: " a b \r\n" must come back at data() as "a b".
    EXPECT_EQ(result, buffer.data());
    EXPECT_EQ(std::string(result), GetParam().expected);
    // The same row through the copying form, so both trims stay in step.
    EXPECT_EQ(std::string(trimmed(GetParam().input)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    testing::Values(TrimCase{"", ""}, TrimCase{" \t\r\n  ", ""}, TrimCase{" a b \r\n", "a b"},
                    TrimCase{"abc", "abc"}, TrimCase{"\x01x\x1f", "x"},
                    // Bytes 0x80 and above are text: accented letters survive.
                    TrimCase{"\xE9t\xE9", "\xE9t\xE9"}, TrimCase{" Caf\xC3\xA9 \r", "Caf\xC3\xA9"},
                    TrimCase{"\x7f", "\x7f"}, TrimCase{"\xFF \xA0", "\xFF \xA0"}),
    [](const testing::TestParamInfo<TrimCase> &info) {
        // Rows are named by index, since their inputs hold bytes that cannot appear in a test
        // name.
        return "row" + std::to_string(info.index);
    });

TEST(CompareIgnoreAsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(compareIgnoreAsciiCase("/QUIET", "/quiet"), 0);
    EXPECT_EQ(compareIgnoreAsciiCase("/Quiet", "/quiet"), 0);
    EXPECT_NE(compareIgnoreAsciiCase("/quiet2", "/quiet"), 0);
    EXPECT_NE(compareIgnoreAsciiCase("/quie", "/quiet"), 0);
    EXPECT_NE(compareIgnoreAsciiCase("", "/quiet"), 0);
    EXPECT_NE(compareIgnoreAsciiCase("\xC9", "\xE9"), 0); // no folding beyond ASCII
    // '[' and '{' differ by 0x20 as a letter pair does, yet must stay unequal: folding has to test
    // for a to z rather than clear one bit.
    EXPECT_NE(compareIgnoreAsciiCase("[", "{"), 0);
    EXPECT_LT(compareIgnoreAsciiCase("a", "\xE9"), 0); // unsigned bytes
}

TEST(NameHelpers, BaseNameAndPrefix) {
    struct Case {
        const char *path;
        const char *base;
        const char *prefix;
    };
    // The prefix is the base name cut before its last underscore, with each of < > | and " made
    // '_'. A base name without an underscore is kept whole ("listing.csv"), and one starting with
    // its only underscore gives "".
    const Case cases[] = {
        {"C:\\data\\Disc_0042.csv", "Disc_0042.csv", "Disc"},
        // Whatever folder the argument names, the outputs land in the current one.
        {"dir/sub\\x_1.csv", "x_1.csv", "x"},
        {"../..\\L_1.csv", "L_1.csv", "L"},
        {"x/\\tmp\\out\\L_1.csv", "L_1.csv", "L"},
        {"C:x_1.csv", "x_1.csv", "x"},
        {"a<b>|\"c_1.csv", "a<b>|\"c_1.csv", "a_b___c"},
        {"x_1.csv", "x_1.csv", "x"},
        {"/x_1.csv", "x_1.csv", "x"},
        {"a/", "", ""},
        {"GardenShowArchive_Lumastrip_90765.csv", "GardenShowArchive_Lumastrip_90765.csv",
         "GardenShowArchive_Lumastrip"},
        {"listing.csv", "listing.csv", "listing.csv"},
        {"my_dir\\listing.csv", "listing.csv", "listing.csv"},
        {"_0042.csv", "_0042.csv", ""},
        {"\xC9t\xE9_1.csv", "\xC9t\xE9_1.csv", "\xC9t\xE9"},
    };
    // Each failure prints its path, so a row can be told apart from the others.
    for (const Case &c : cases) {
        EXPECT_EQ(baseNameOf(c.path), c.base) << c.path;
        EXPECT_EQ(outputPrefixOf(c.path), c.prefix) << c.path;
    }
}

} // namespace
