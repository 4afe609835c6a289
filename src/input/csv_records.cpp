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

bool readRecord(std::string_view text, std::size_t start, char separator, std::size_t &end,
                RecordField &field) {
    field.value.clear();
    field.found = false;
    field.quotedBytes = 0;
    field.last = false;
    const char stops[] = {separator, '\n', '\0'};
    std::size_t at = start;
    for (std::size_t index = 0;; ++index) {
        const bool wanted = index == field.index;
        field.found = field.found || wanted;
        if (at < text.size() && text[at] == '"') {
            // Quoted: up to the next quote that is not doubled, line breaks
            // and separators included.
            for (++at;;) {
                std::size_t quote = text.find('"', at);
                if (quote == std::string_view::npos) return false;
                if (wanted) field.value.append(text.substr(at, quote - at));
                at = quote + 1;
                if (at < text.size() && text[at] == '"') {
                    if (wanted) field.value += '"';
                    ++at;
                    continue;
                }
                break;
            }
            if (wanted) field.quotedBytes = field.value.size();
        }
        // Unquoted text (or what follows a closing quote) up to the next
        // separator or line break.
        std::size_t stop = text.find_first_of(std::string_view(stops, 2), at);
        if (stop == std::string_view::npos) stop = text.size();
        if (wanted) field.value.append(text.substr(at, stop - at));
        if (stop == text.size() || text[stop] == '\n') {
            end = stop;
            field.last = wanted;
            return true;
        }
        at = stop + 1;
    }
}

std::vector<std::string> fieldsOf(std::string_view record, char separator) {
    std::vector<std::string> fields;
    RecordField field;
    for (std::size_t index = 0;; ++index) {
        field.index = index;
        std::size_t end = 0;
        readRecord(record, 0, separator, end, field);
        if (!field.found) break;
        fields.push_back(field.value);
    }
    return fields;
}
