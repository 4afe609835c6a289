/*
 * Checks the listing-form detectors and the second-path counter against fixed texts whose answers
 * are written out. FORMS runs every text through both isExportCsvOfFiles and screenFormOf.
 * SECOND_PATHS feeds lines to countSecondPaths through secondPathsOf, which splits and trims them.
 * A random test then builds thousands of lines and checks that countSecondPaths agrees with
 * secondPathsOneByOne, a plain line-at-a-time definition, for comma, semicolon and tab. A mismatch
 * prints the line so it can be reproduced.
 */
#include "input/listing_forms.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace {

// One listing text with the answer each detector must give for it; what names the case in failure
// messages.
struct FormCase {
    const char *what;
    const char *text;
    bool exportCsv;
    ScreenForm screen;
};

// The listings as PowerShell and cmd write them (prepared text: LF line
// ends), and the near misses that must read as they do today.
const FormCase FORMS[] = {
    {"Export-Csv with its type line",
     "#TYPE "
     "System.IO.FileInfo\n\"PSPath\",\"Name\",\"FullName\"\n\"x\",\"a.jpg\",\"D:\\P\\a.jpg\"\n",
     true, ScreenForm::None},
    {"Export-Csv -NoTypeInformation, semicolons",
     "\"Name\";\"FullName\";\"Length\"\n\"a.jpg\";\"D:\\P\\a.jpg\";\"12\"\n", true,
     ScreenForm::None},
    {"Select-Object FullName,Length,DirectoryName",
     "\"FullName\",\"Length\",\"DirectoryName\"\n\"D:\\P\\a.jpg\",\"12\",\"D:\\P\"\n", true,
     ScreenForm::None},
    {"a type line of folders", "#TYPE System.IO.DirectoryInfo\nName,FullName\nP,D:\\P\n", true,
     ScreenForm::None},
    {"an unquoted header without a type line", "Name,FullName\na.jpg,D:\\P\\a.jpg\n", false,
     ScreenForm::None},
    {"a quoted header without FullName", "\"Path\",\"Size\"\n\"D:\\P\\a.jpg\",\"12\"\n", false,
     ScreenForm::None},
    {"a type line of something else", "#TYPE System.Diagnostics.Process\n\"Name\",\"Id\"\n", false,
     ScreenForm::None},
    {"Format-Table",
     "\n    Directory: D:\\Pics\n\nMode                 LastWriteTime         Length Name\n"
     "----                 -------------         ------ ----\n"
     "-a----        05.01.2024     10:00           1234 a.jpg\n",
     false, ScreenForm::PowerShellTable},
    {"Select-Object FullName | Out-File",
     "\nFullName\n--------\nD:\\Pics\\Set01\\a.jpg\nD:\\Pics\\Set01\\a very long na...\n", false,
     ScreenForm::PowerShellTable},
    {"dir without /b",
     " Volume in drive D is Data\n Volume Serial Number is 1234-ABCD\n\n Directory of D:\\Pics\n",
     false, ScreenForm::CmdDir},
    {"dir without /b, its second part",
     "\n Directory of D:\\Pics\\Set01\n\n05.01.2024  10:00  12 a.jpg\n", false, ScreenForm::CmdDir},
    {"dashes that do not line up with the line above", "Photos of the year\n---\nD:\\Pics\\a.jpg\n",
     false, ScreenForm::None},
    {"a dashed line under a path", "D:\\Pics\\a.jpg\n------------\n", false, ScreenForm::None},
    {"a path with dashes", "D:\\Pics\\---\\a.jpg\n", false, ScreenForm::None},
};

// Both detectors read every text, so a text that belongs to one form must also read as None or
// false to the other.
TEST(ListingForms, TellsPowerShellAndCmdOutputFromListings) {
    for (const FormCase &form : FORMS) {
        EXPECT_EQ(isExportCsvOfFiles(form.text), form.exportCsv) << form.what;
        EXPECT_EQ(screenFormOf(form.text), form.screen) << form.what;
    }
}

// CRs that start text are weighed against LFs: three to none and two to one give true. A CR before
// LF starts no text, so the third case is none to two. The fifth has one CR inside a quoted field
// against three LFs, so it is false.
TEST(ListingForms, LinesEndingInCrAloneAreNotLinesEndingInCrInsideAField) {
    EXPECT_TRUE(linesEndInCrAlone("D:\\A\\a.jpg\rD:\\A\\b.jpg\rD:\\A\\c.jpg\r"));
    EXPECT_TRUE(linesEndInCrAlone("D:\\A\\a.jpg\rD:\\A\\b.jpg\n"));
    EXPECT_FALSE(linesEndInCrAlone("D:\\A\\a.jpg\r\nD:\\A\\b.jpg\n"));
    EXPECT_FALSE(linesEndInCrAlone("D:\\A\\a.jpg\r\r\nD:\\A\\b.jpg\n")); // trimmed away
    EXPECT_FALSE(linesEndInCrAlone("D:\\A\\a.jpg,\"x\ry\"\nD:\\A\\b.jpg\nD:\\A\\c.jpg\n"));
}

// The lines of text counted one by one, each trimmed, as the registering
// counts them.
SecondPaths secondPathsOf(std::string_view text, char separator) {
    // An empty text leaves both counts at zero.
    SecondPaths found;
    for (std::size_t at = 0; at < text.size();) {
        // A last line with no LF runs to the end of the text. After a final LF, at equals the size
        // and the loop stops, so no empty line is counted.
        const std::size_t stop = std::min(text.find('\n', at), text.size());
        countSecondPaths(trimmed(text.substr(at, stop - at)), separator, found);
        at = stop + 1;
    }
    return found;
}

// One text, the separator its fields use, and the two counts countSecondPaths must reach over all
// its lines.
struct SecondPathCase {
    const char *what;
    const char *text;
    char separator;
    std::size_t pathLines;
    std::size_t withSecondPath;
};

// A line counts toward pathLines only when its first field holds a backslash. It counts toward
// withSecondPath only when a later field starts with a drive or a share, so "Set01\\a.jpg" and
// "Beatles, The" do not count.
const SecondPathCase SECOND_PATHS[] = {
    {"file and folder",
     "FullName,Length,DirectoryName\nD:\\P\\a.jpg,12,D:\\P\nD:\\P\\b.jpg,3,D:\\P\n", ',', 2, 2},
    {"quoted, with a comma in the first", "\"D:\\P\\a,b.jpg\";\"\\\\nas\\P\"\n", ';', 1, 1},
    {"a folder with a comma, as dir /s /b writes it",
     "D:\\Music\\Beatles, The\\Help\\01.mp3\nD:\\Music\\Beatles, The\\Help\\02.mp3\n", ',', 2, 0},
    {"a catalogue whose notes name a path now and then",
     "D:\\P\\a.jpg,12,C:\\Old\\a.jpg\nD:\\P\\b.jpg,3,new\nD:\\P\\c.jpg,4,new\n", ',', 3, 1},
    {"a relative path later", "D:\\P\\a.jpg,Set01\\a.jpg\n", ',', 1, 0},
    {"no path in the first field", "a.jpg,D:\\P\\a.jpg\n", ',', 0, 0},
};

TEST(ListingForms, CountsSecondPathsOnlyWhereAFieldStartsWithOne) {
    for (const SecondPathCase &row : SECOND_PATHS) {
        SecondPaths found = secondPathsOf(row.text, row.separator);
        EXPECT_EQ(found.pathLines, row.pathLines) << row.what;
        EXPECT_EQ(found.withSecondPath, row.withSecondPath) << row.what;
    }
    // most() needs more than half: 2*2 > 2 holds for the first row, but 1*2 > 3 fails for the
    // catalogue.
    EXPECT_TRUE(secondPathsOf(SECOND_PATHS[0].text, ',').most());
    EXPECT_FALSE(secondPathsOf(SECOND_PATHS[3].text, ',').most());
}

// The plain definition, a line at a time: the first field (quoted or not)
// of the trimmed line holds a backslash, and a field after it starts
// (past blanks and quotes) with a drive or a share.
SecondPaths secondPathsOneByOne(std::string_view line, char separator) {
    // Strips every byte up to 0x20 from both ends, tabs and CRs included.
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20)
        line.remove_prefix(1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20)
        line.remove_suffix(1);
    std::size_t end = 0;
    // A quoted first field runs to its closing quote. A doubled quote is skipped as one quote
    // inside the field, so a separator inside the quotes does not end the field. Without a closing
    // quote, end reaches the line's size.
    if (!line.empty() && line[0] == '"') {
        for (end = 1; end < line.size(); ++end) {
            if (line[end] != '"') continue;
            if (end + 1 == line.size() || line[end + 1] != '"') break;
            ++end;
        }
    }
    // The first field ends at the first separator at or after end. For "\"D:\\P\\a,b.jpg\";…" with
    // ';', the comma inside the quotes is passed over.
    end = std::min(line.find(separator, end), line.size());
    // A line with no backslash in its first field counts as no path line at all.
    if (line.substr(0, end).find('\\') == std::string_view::npos) return {0, 0};
    // Each separator after the first field opens a field, even one inside a later quoted field.
    // Only the first field that starts with a drive or a share matters.
    for (std::size_t at = end; at < line.size(); ++at) {
        if (line[at] != separator) continue;
        std::string_view field = line.substr(at + 1);
        while (!field.empty() && (field[0] == ' ' || field[0] == '\t' || field[0] == '"'))
            field.remove_prefix(1);
        const bool drive = field.size() >= 3 &&
                           std::isalpha(static_cast<unsigned char>(field[0])) && field[1] == ':' &&
                           field[2] == '\\';
        if (drive || field.starts_with("\\\\")) return {1, 1};
    }
    return {1, 0};
}

// Lines long and short, separators and backslashes on either side of
// every place sixteen bytes part, counted as the plain definition counts
// them.
TEST(ListingForms, SecondPathsOfLongLinesAsOfEachLine) {
    // The pieces make drives, shares, separators, quotes, blanks and "x:" without a backslash. The
    // fixed seed keeps every failing line reproducible.
    const char *pieces[] = {"D:\\", "\\\\nas\\", "a",  "photos", ",",       ";",   "\\",
                            " ",    "\t",        "\"", "x:",     "C:\\Old", ",\"", "0123456789"};
    std::mt19937 random(11);
    // 4000 lines of 1 to 24 pieces each.
    for (int round = 0; round < 4000; ++round) {
        std::string line;
        for (unsigned count = 1 + random() % 24; count > 0; --count)
            line += pieces[random() % std::size(pieces)];
        for (char separator : {',', ';', '\t'}) {
            // The added LF makes secondPathsOf see exactly this one line. ASSERT stops at the
            // first line the two count differently.
            const SecondPaths found = secondPathsOf(line + "\n", separator);
            const SecondPaths wanted = secondPathsOneByOne(line, separator);
            ASSERT_EQ(found.pathLines, wanted.pathLines) << line;
            ASSERT_EQ(found.withSecondPath, wanted.withSecondPath) << line;
        }
    }
}

} // namespace
