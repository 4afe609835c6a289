/*
 * Checks separator detection, then runs readRecord and readRecordSpan over one table of records so
 * that the copied value, the record end and the span agree, and checks fieldsOf on a quoted
 * PowerShell header.
 */
#include "input/csv_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SeparatorOf, CommaUnlessOnlySemicolonsOrTabsStandOutsideQuotes) {
    EXPECT_EQ(separatorOf("Path,Size,Modified"), ',');
    EXPECT_EQ(separatorOf("Path;Size;Modified"), ';');
    // The comma inside quotes is skipped, so the semicolon outside them decides.
    EXPECT_EQ(separatorOf("\"a,b\";Size"), ';');
    EXPECT_EQ(separatorOf("Path\tSize"), '\t');
    // Any comma outside quotes wins, even after a semicolon.
    EXPECT_EQ(separatorOf("Path;Size,Modified"), ',');
    // A line with no separator at all falls back to a comma.
    EXPECT_EQ(separatorOf("#TYPE System.IO.FileInfo"), ',');
}

// Fields as Export-Csv and Excel write them: quotes removed, "" for one,
// separators and line breaks inside quotes kept, the record running on.
// Where the value stands whole in the text, its place is found instead.
TEST(ReadRecord, TakesTheFieldAndFindsTheRecordEnd) {
    // Per case: the field index from 0, whether the record has it, its value, the record's end
    // index, and whether the span is whole.
    struct Case {
        std::string text;
        char separator;
        std::size_t field;
        bool found;
        std::string value;
        std::size_t end;
        bool whole;
    };
    const Case cases[] = {
        {"D:\\a\\f,12,x\nnext", ',', 0, true, "D:\\a\\f", 11, true},
        {"\"D:\\a\\f\",\"12\"\nnext", ',', 1, true, "12", 13, true},
        {"1;\"D:\\a;b\\\"\"q\"\"\\f\";3", ';', 1, true, "D:\\a;b\\\"q\"\\f", 20, false},
        {"\"x\",\"File: a\nb\nc\",\"D:\\a\\f\"\nnext", ',', 2, true, "D:\\a\\f", 26, true},
        {"a,b", ',', 2, false, "", 3, true},
        {"a,,c", ',', 1, true, "", 4, true},
        {"a,\"\",c", ',', 1, true, "", 6, true},
        {"a\tD:\\x\\y", '\t', 1, true, "D:\\x\\y", 8, true},
        {"\"ab\"cd,e", ',', 0, true, "abcd", 8, false},
        {"\"\"\"ab\",e", ',', 0, true, "\"ab", 8, false},
    };
    for (const Case &c : cases) {
        RecordField field;
        field.index = c.field;
        std::size_t end = 0;
        std::string value;
        ASSERT_TRUE(readRecord(c.text, 0, c.separator, end, field, value)) << c.text;
        EXPECT_EQ(field.found, c.found) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
        FieldSpan span;
        // The same RecordField is reused; scanRecord resets its found, quotedBytes and last,
        // keeping the index.
        ASSERT_TRUE(readRecordSpan(c.text, 0, c.separator, end, field, span)) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
        EXPECT_EQ(span.whole, c.whole) << c.text;
        if (c.found && c.whole) {
            EXPECT_EQ(c.text.substr(span.begin, span.end - span.begin), c.value) << c.text;
        }
    }
    RecordField field;
    std::size_t end = 0;
    std::string value;
    // The opening quote never closes, so the record runs over both line breaks to the text's end
    // and reading fails.
    EXPECT_FALSE(readRecord("\"D:\\a\\f,1\nD:\\b\\g,2\n", 0, ',', end, field, value));
}

TEST(FieldsOf, ReadsAPowerShellHeader) {
    std::vector<std::string> expected = {"PSPath", "Name", "FullName", "Length"};
    EXPECT_EQ(fieldsOf("\"PSPath\",\"Name\",\"FullName\",\"Length\"", ','), expected);
}

} // namespace
