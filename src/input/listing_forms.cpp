#include "input/listing_forms.h"

#include "input/csv_records.h"
#include "text/text.h"

#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t SCREEN_LINES = 50;

// The lines of text, one at a time, without their LF.
struct Lines {
    std::string_view text;
    std::size_t at = 0;
    bool next(std::string_view &line) {
        if (at >= text.size()) return false;
        std::size_t stop = text.find('\n', at);
        if (stop == std::string_view::npos) stop = text.size();
        line = text.substr(at, stop - at);
        at = stop + 1;
        return true;
    }
};

bool namesFullName(std::string_view header) {
    for (const std::string &name : fieldsOf(header, separatorOf(header))) {
        if (foldAsciiCase(trimmed(name)) == "fullname") return true;
    }
    return false;
}

// A line of dashes and blanks under a header it lines up with: every
// character of the header stands over a dash, and every run of dashes
// has a character over it.
bool underlines(std::string_view dashes, std::string_view header) {
    if (dashes.find("---") == std::string_view::npos ||
        dashes.find_first_not_of("- ") != std::string_view::npos ||
        header.find('\\') != std::string_view::npos || trimmed(header).empty())
        return false;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] != ' ' && (i >= dashes.size() || dashes[i] != '-')) return false;
    }
    for (std::size_t i = 0; i < dashes.size();) {
        if (dashes[i] != '-') {
            ++i;
            continue;
        }
        bool over = false;
        for (; i < dashes.size() && dashes[i] == '-'; ++i)
            over = over || (i < header.size() && header[i] != ' ');
        if (!over) return false;
    }
    return true;
}

bool isAsciiLetter(unsigned char byte) { return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z'; }

bool isDriveOrShare(std::string_view field) {
    std::size_t start = field.find_first_not_of(" \t\"");
    if (start == std::string_view::npos) return false;
    field = field.substr(start);
    bool drive = field.size() >= 3 && isAsciiLetter(static_cast<unsigned char>(field[0])) &&
                 field[1] == ':' && field[2] == '\\';
    return drive || field.starts_with("\\\\");
}

} // namespace

bool isExportCsvOfFiles(std::string_view text) {
    Lines lines{text};
    std::string_view first;
    if (!lines.next(first)) return false;
    first = trimmed(first);
    std::string_view header = first;
    bool typeLine = first.starts_with("#TYPE ");
    if (typeLine && !lines.next(header)) return false;
    header = trimmed(header);
    bool files = first == "#TYPE System.IO.FileInfo" || first == "#TYPE System.IO.DirectoryInfo";
    bool quoted = header.size() >= 2 && header.front() == '"' && header.back() == '"';
    return (files || quoted) && namesFullName(header);
}

ScreenForm screenFormOf(std::string_view text) {
    Lines lines{text};
    std::string_view line;
    std::string_view above;
    for (std::size_t n = 0; n < SCREEN_LINES && lines.next(line); ++n) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with(" Volume in drive ") || line.starts_with(" Directory of ") ||
            line.starts_with(" Volume Serial Number is ") || line.starts_with(" Verzeichnis von "))
            return ScreenForm::CmdDir;
        if (underlines(line, above)) return ScreenForm::PowerShellTable;
        above = line;
    }
    return ScreenForm::None;
}

bool linesEndInCrAlone(std::string_view text) {
    // Text mode has made CR LF an LF: most listings hold no CR at all.
    if (text.find('\r') == std::string_view::npos) return false;
    std::size_t lineFeeds = 0;
    std::size_t startingCrs = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') ++lineFeeds;
        if (text[i] == '\r' && i + 1 < text.size() &&
            !isTrimmable(static_cast<unsigned char>(text[i + 1])))
            ++startingCrs;
    }
    return startingCrs > 0 && startingCrs >= lineFeeds;
}

namespace {

// Where the first field of a trimmed line ends: a quoted one runs to its
// closing quote (a doubled quote stands for one), any other to the
// separator.
std::size_t firstFieldEnd(std::string_view line, char separator) {
    std::size_t end = 0;
    if (!line.empty() && line[0] == '"') {
        end = 1;
        while (end < line.size()) {
            if (line[end] == '"' && (end + 1 == line.size() || line[end + 1] != '"')) break;
            end += line[end] == '"' ? 2 : 1;
        }
    }
    end = line.find(separator, end);
    return end == std::string_view::npos ? line.size() : end;
}

// A path after the separator at or after end (the first field's).
bool holdsSecondPath(std::string_view line, std::size_t end, char separator) {
    for (std::size_t at = end; at < line.size(); at = line.find(separator, at + 1)) {
        if (isDriveOrShare(line.substr(at + 1))) return true;
    }
    return false;
}

// The backslashes of a line around its first separator: one before it
// makes the first field a path, and a second path needs one after it.
struct Backslashes {
    bool before = false;
    bool after = false;
    bool pastSeparator = false;
    // The bits of separators and backslashes of the next bytes, in order
    // from the lowest; false once nothing more can change.
    bool take(unsigned separators, unsigned backslashes) {
        if (!pastSeparator) {
            if (separators == 0) {
                before = before || backslashes != 0;
                return true;
            }
            const unsigned first = separators & (~separators + 1);
            before = before || (backslashes & (first - 1)) != 0;
            backslashes &= ~((first << 1) - 1);
            pastSeparator = true;
            if (!before) return false;
        }
        after = after || backslashes != 0;
        return !after;
    }
};

// The same for a line whose first field is not quoted, sixteen bytes at a
// time where the machine can.
Backslashes backslashesOf(std::string_view line, char separator) {
    Backslashes found;
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i separators = _mm_set1_epi8(separator);
    const __m128i backslashes = _mm_set1_epi8('\\');
    for (; at + 16 <= line.size(); at += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line.data() + at));
        if (!found.take(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, separators))),
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, backslashes)))))
            return found;
    }
#endif
    for (; at < line.size(); ++at) {
        if (!found.take(line[at] == separator, line[at] == '\\')) break;
    }
    return found;
}

} // namespace

void countSecondPaths(std::string_view line, char separator, SecondPaths &found) {
    // Most lines start with a path: their backslashes tell at once
    // whether more need be looked at.
    if (!line.empty() && line.front() != '"') {
        const Backslashes backslashes = backslashesOf(line, separator);
        if (!backslashes.before) return;
        ++found.pathLines;
        if (backslashes.after && holdsSecondPath(line, firstFieldEnd(line, separator), separator))
            ++found.withSecondPath;
        return;
    }
    const std::size_t end = firstFieldEnd(line, separator);
    if (line.substr(0, end).find('\\') == std::string_view::npos) return;
    ++found.pathLines;
    if (holdsSecondPath(line, end, separator)) ++found.withSecondPath;
}
