// CSV records as Windows programs write them (PowerShell's Export-Csv,
// Excel, cataloguers): fields separated by commas (or semicolons or tabs), a
// field that starts with a quote running to the next quote that is not
// doubled, and a record that goes on over line breaks inside such a field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The separator of a listing whose first record (or header) is line: a
// comma, unless the line has none outside quotes but has a semicolon (Excel
// in many European locales) or a tab.
char separatorOf(std::string_view line);

// Reads the record that starts at text[start]: end is set to the index of
// the line break after it (or text.size()), and the given field's text (0
// the first), its quotes removed ("" inside standing for one "), is
// appended to value. False when a quote is still open at the end of text.
struct RecordField {
    std::size_t index = 0;
    bool found = false; // the record has that field
    // The value's bytes that came from inside quotes, which trimming the
    // record's end never touches, and whether it is the record's last field.
    std::size_t quotedBytes = 0;
    bool last = false;
};
bool readRecord(std::string_view text, std::size_t start, char separator, std::size_t &end,
                RecordField &field, std::string &value);

// The same, saying where the field's value stands in text instead of
// copying it: text[begin, end) when whole is true (an unquoted value, or a
// quoted one without a doubled quote or text after its closing quote),
// untrimmed. Nothing is set for a field the record does not have.
struct FieldSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool whole = true;
};
bool readRecordSpan(std::string_view text, std::size_t start, char separator, std::size_t &end,
                    RecordField &field, FieldSpan &span);

// The fields of a record, their quotes removed.
std::vector<std::string> fieldsOf(std::string_view record, char separator);
