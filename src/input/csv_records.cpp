#include "input/csv_records.h"

char separatorOf(std::string_view line) {
    bool quoted = false;
    bool semicolon = false;
    bool tab = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == ',') return ',';
        semicolon = semicolon || c == ';';
        tab = tab || c == '\t';
    }
    return semicolon ? ';' : tab ? '\t' : ',';
}

namespace {

// Reads the record as readRecord does, handing the runs of the field's
// value to take(from, count) as they come: one run, unless the value has a
// doubled quote or text after its closing quote.
template <class Take>
bool scanRecord(std::string_view text, std::size_t start, char separator, std::size_t &end,
                RecordField &field, Take take) {
    field.found = false;
    field.quotedBytes = 0;
    field.last = false;
    const char *bytes = text.data();
    const std::size_t size = text.size();
    // Fields are short: a plain loop over their bytes costs less than a
    // library search per field.
    std::size_t at = start;
    for (std::size_t index = 0;; ++index) {
        const bool wanted = index == field.index;
        field.found = field.found || wanted;
        if (at < size && bytes[at] == '"') {
            // Quoted: up to the next quote that is not doubled, line breaks
            // and separators included.
            std::size_t run = ++at;
            for (;; ++at) {
                if (at == size) return false;
                if (bytes[at] != '"') continue;
                if (wanted) {
                    take(run, at - run);
                    field.quotedBytes += at - run;
                }
                if (at + 1 < size && bytes[at + 1] == '"') {
                    run = ++at; // the second quote of the pair starts the next run
                    continue;
                }
                ++at;
                break;
            }
        }
        // Unquoted text (or what follows a closing quote) up to the next
        // separator or line break.
        std::size_t run = at;
        while (at < size && bytes[at] != separator && bytes[at] != '\n')
            ++at;
        if (wanted) take(run, at - run);
        if (at == size || bytes[at] == '\n') {
            end = at;
            field.last = wanted;
            return true;
        }
        ++at;
    }
}

} // namespace

bool readRecord(std::string_view text, std::size_t start, char separator, std::size_t &end,
                RecordField &field, std::string &value) {
    return scanRecord(text, start, separator, end, field, [&](std::size_t from, std::size_t count) {
        value.append(text.data() + from, count);
    });
}

bool readRecordSpan(std::string_view text, std::size_t start, char separator, std::size_t &end,
                    RecordField &field, FieldSpan &span) {
    span = {};
    bool first = true;
    return scanRecord(text, start, separator, end, field, [&](std::size_t from, std::size_t count) {
        if (first) {
            span.begin = from;
            span.end = from + count;
            first = false;
        } else if (count > 0) {
            span.whole = false;
        }
    });
}

std::vector<std::string> fieldsOf(std::string_view record, char separator) {
    std::vector<std::string> fields;
    RecordField field;
    for (std::size_t index = 0;; ++index) {
        field.index = index;
        std::size_t end = 0;
        std::string value;
        readRecord(record, 0, separator, end, field, value);
        if (!field.found) break;
        fields.push_back(std::move(value));
    }
    return fields;
}
