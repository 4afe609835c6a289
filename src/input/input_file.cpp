#include "input/input_file.h"

#include "base/both_cores.h"
#include "base/process_state.h"
#include "base/report.h"
#include "input/csv_records.h"
#include "input/line_store.h"
#include "input/listing_encoding.h"
#include "input/listing_forms.h"
#include "input/listing_text.h"
#include "platform/platform.h"
#include "text/text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

bool outOfMemory() { return fail("not enough memory to load the csv file."); }

// The least wait before the second look at a listing written lately.
constexpr std::int64_t SECOND_LOOK_PAUSE_MS = 100;

// The file's bytes as they are, in one buffer sized from the file's length
// (and grown should the file grow while it is read), with one byte to spare.
struct RawRead {
    platform::ByteBuffer bytes;
    std::size_t size = 0;
    enum { Done, OpenFailed, ReadFailed, NoMemory, Interrupted, Changed } status = Done;
};

// A second look at a listing whose stamp could not vouch for it: the file
// holds exactly the bytes read, and its stamp is still the one taken after
// the first read.
bool readsTheSame(const std::string &name, const RawRead &read, const platform::FileStamp &stamp) {
    platform::InputFile *input = platform::openInput(name.c_str());
    if (input == nullptr) return false;
    bool same = true;
    std::size_t at = 0;
    for (;;) {
        std::size_t got = 0;
        platform::ReadStatus status =
            platform::readBytes(input, at, lineBuffer, LINE_BUFFER_SIZE, got);
        if (status != platform::ReadStatus::Data) {
            same = status == platform::ReadStatus::End && at == read.size;
            break;
        }
        if (got > read.size - at || std::memcmp(read.bytes.get() + at, lineBuffer, got) != 0) {
            same = false;
            break;
        }
        at += got;
    }
    platform::FileStamp again;
    same = same && platform::stampInput(input, again) && again == stamp;
    platform::closeInput(input);
    return same;
}

// Reads the file's bytes [from, to) into place; Data when all came, End
// when the file ended first or Ctrl-C came (stopped).
platform::ReadStatus readPart(platform::InputFile *input, char *bytes, std::size_t from,
                              std::size_t to, bool &stopped) {
    while (from < to) {
        if (platform::interrupted()) {
            stopped = true;
            return platform::ReadStatus::End;
        }
        std::size_t got = 0;
        platform::ReadStatus status = platform::readBytes(
            input, from, bytes + from, std::min(to - from, LINE_BUFFER_SIZE), got);
        if (status != platform::ReadStatus::Data) return status;
        from += got;
    }
    return platform::ReadStatus::Data;
}

RawRead readWholeFile(const std::string &name) {
    RawRead read;
    std::uint64_t expected = 0;
    platform::findFileSize(name.c_str(), expected);
    platform::InputFile *input = platform::openInput(name.c_str());
    if (input == nullptr) {
        read.status = RawRead::OpenFailed;
        return read;
    }
    // Another program that rewrites the listing meanwhile would give lines
    // of neither version: the file must be the same after reading as before.
    platform::FileStamp before, after;
    bool stamped = platform::stampInput(input, before);
    if (stamped) expected = before.size;
    std::size_t capacity = static_cast<std::size_t>(expected) + 1;
    read.bytes.reset(platform::allocateBytes(capacity));
    if (!read.bytes) read.status = RawRead::NoMemory;
    // A large file as measured is read in two halves at once, one on each
    // core; whatever comes beyond, as any file is read.
    if (read.status == RawRead::Done && stamped && expected >= PARALLEL_BYTES) {
        const std::size_t half = static_cast<std::size_t>(expected) / 2;
        platform::ReadStatus first = platform::ReadStatus::Data;
        platform::ReadStatus second = platform::ReadStatus::Data;
        bool firstStopped = false, secondStopped = false;
        onBothCores(
            [&] { second = readPart(input, read.bytes.get(), half, capacity - 1, secondStopped); },
            [&] { first = readPart(input, read.bytes.get(), 0, half, firstStopped); });
        if (firstStopped || secondStopped)
            read.status = RawRead::Interrupted;
        else if (first == platform::ReadStatus::Error || second == platform::ReadStatus::Error)
            read.status = RawRead::ReadFailed;
        else if (first != platform::ReadStatus::Data || second != platform::ReadStatus::Data)
            read.status = RawRead::Changed; // shorter than measured
        else
            read.size = capacity - 1;
    }
    while (read.status == RawRead::Done) {
        if (platform::interrupted()) {
            read.status = RawRead::Interrupted;
            break;
        }
        // Straight into place while the file is as large as measured; the
        // read buffer takes what comes beyond.
        std::size_t room = capacity - 1 - read.size;
        char *into = room > 0 ? read.bytes.get() + read.size : lineBuffer;
        std::size_t got = 0;
        platform::ReadStatus status = platform::readBytes(
            input, read.size, into, room > 0 ? std::min(room, LINE_BUFFER_SIZE) : LINE_BUFFER_SIZE,
            got);
        if (status == platform::ReadStatus::End) break;
        if (status == platform::ReadStatus::Error) {
            read.status = RawRead::ReadFailed;
            break;
        }
        if (into != lineBuffer) {
            read.size += got;
            continue;
        }
        if (read.size + got >= capacity) {
            std::size_t larger = std::max(capacity + capacity / 2, read.size + got + 1);
            platform::ByteBuffer grown(platform::allocateBytes(larger));
            if (!grown) {
                read.status = RawRead::NoMemory;
                break;
            }
            std::memcpy(grown.get(), read.bytes.get(), read.size);
            read.bytes = std::move(grown);
            capacity = larger;
        }
        std::memcpy(read.bytes.get() + read.size, lineBuffer, got);
        read.size += got;
    }
    if (read.status == RawRead::Done && stamped &&
        (!platform::stampInput(input, after) || after != before || read.size != before.size))
        read.status = RawRead::Changed;
    platform::closeInput(input);
    // A writer that pauses halfway leaves the file alike for two looks in a
    // row, so the second waits until the stamp would show its next write.
    if (read.status == RawRead::Done && stamped) {
        if (std::int64_t doubt = platform::stampDoubtMs(after); doubt > 0) {
            // At least a moment, whatever the stamp: a writer held up halfway
            // (a busy machine) has then gone on.
            platform::pauseMs(std::max<std::int64_t>(doubt, SECOND_LOOK_PAUSE_MS));
            if (!readsTheSame(name, read, after)) read.status = RawRead::Changed;
        }
    }
    return read;
}

// The listing's text as the store takes it, from its raw bytes.
bool prepareText(RawRead &read, ListingEncoding &encoding, platform::ByteBuffer &text,
                 std::size_t &size, bool &loneCr, LineEnds &lineEnds, const RunOptions &options,
                 Hints &hints) {
    encoding = encodingMarkOf({read.bytes.get(), std::min<std::size_t>(read.size, 3)});
    PreparedText prepared;
    if (encoding.form == ListingForm::Bytes) {
        prepared = prepareByteText(read.bytes.get(), read.size, encoding.mark.size());
        text = std::move(read.bytes);
    } else {
        std::size_t unitBytes = read.size - encoding.mark.size();
        text.reset(platform::allocateBytes(utf16TextCapacity(unitBytes)));
        if (!text) return outOfMemory();
        prepared = prepareUtf16Text(read.bytes.get() + encoding.mark.size(), unitBytes,
                                    encoding.form == ListingForm::Utf16BE, text.get());
        read.bytes.reset();
        joinUtf16Text(text.get(), prepared);
    }
    switch (prepared.status) {
    case PreparedText::Ready: break;
    case PreparedText::NulByte:
        return fail("the specified csv file holds NUL bytes; it may be UTF-16 without a "
                    "byte-order mark: save it as UTF-8 or as UTF-16 with a byte-order mark.");
    case PreparedText::HalfUnit:
        return fail("the specified csv file is UTF-16 but ends in half a character.");
    }
    if (prepared.endedAtCtrlZ && prepared.textAfterCtrlZ) {
        std::string message = "Warning: the listing ends at a Ctrl-Z byte; ";
        appendDecimal(message, prepared.bytesAfterCtrlZ);
        message += " bytes after it were not read.\n";
        hints.push_back(message);
    }
    size = prepared.size;
    loneCr = prepared.loneCr;
    lineEnds = prepared.lineEnds;
    // ASCII is UTF-8 already.
    return encoding.form != ListingForm::Bytes || prepared.ascii ||
           decideNameEncoding({text.get(), size}, encoding, options, hints);
}

// The line at text[start] (without its line break).
std::string_view lineAt(std::string_view text, std::size_t start) {
    std::size_t stop = text.find('\n', start);
    return text.substr(start, (stop == std::string_view::npos ? text.size() : stop) - start);
}

bool isTypeLine(std::string_view line) { return line.rfind("#TYPE ", 0) == 0; }

// The header's fields, as a message shows them.
std::string headerNames(std::string_view header, const ListingEncoding &encoding) {
    std::string names;
    for (const std::string &field : fieldsOf(header, separatorOf(header))) {
        if (!names.empty()) names += ", ";
        names += encoding.namesInCodePage ? decodeCodePage(encoding.codePage, field) : field;
    }
    return shownName(names);
}

// Forms that would be read wrong as they are stop before any line is
// used, with what to do instead; PowerShell's Export-Csv of files is read
// by its FullName column, and the run says so. (Lines with a second path
// are told as the lines are registered.)
// loneCr: the text holds a CR that no LF follows (most listings hold none).
bool judgeForm(std::string_view text, bool loneCr, RunOptions &reading, Hints &hints) {
    if (loneCr && linesEndInCrAlone(text)) {
        return fail("the lines of the specified csv file end in CR alone (an old Mac text "
                    "file), so it reads as one line; save it with Windows line ends (CR LF).");
    }
    switch (screenFormOf(text)) {
    case ScreenForm::PowerShellTable:
        return fail("the specified csv file is PowerShell's screen output (a table), which cuts "
                    "long paths short; make a listing with \"Get-ChildItem -Recurse -File | "
                    "Export-Csv list.csv -NoTypeInformation -Encoding UTF8\" instead.");
    case ScreenForm::CmdDir:
        return fail("the specified csv file is the screen output of cmd's dir, which holds no "
                    "full paths; make a listing with \"dir /s /b > list.txt\" instead.");
    case ScreenForm::None: break;
    }
    if (reading.column()) return true;
    if (isExportCsvOfFiles(text)) {
        reading.columnName = "FullName";
        reading.header = true;
        hints.emplace_back("Note: the listing is PowerShell's Export-Csv: its paths are read from "
                           "its column FullName, and its header starts every file; to cut it by "
                           "another column, name it with /COLUMN:name or /COLUMN:n.\n");
        return true;
    }
    return true;
}

// The lines with a second path, counted as the lines were registered:
// most stop the run. first: the listing's first line, trimmed.
bool judgeSecondPaths(const SecondPaths &paths, std::string_view first,
                      const ListingEncoding &encoding, Hints &hints) {
    if (paths.most()) {
        if (first.find('\\') != std::string_view::npos) {
            return fail("most lines hold a second path after their first field; name the "
                        "column to cut by with /COLUMN:n (1 for the first field).");
        }
        return fail("most lines hold a second path after their first field (the columns are ",
                    headerNames(first, encoding),
                    "); name the column to cut by with /COLUMN:name or /COLUMN:n.");
    }
    if (paths.withSecondPath > 0) {
        std::string hint = "Warning: ";
        appendDecimal(hint, paths.withSecondPath);
        hint += " lines hold a second path after their first field, and are cut at its "
                "backslashes too; to cut by one field, name it with /COLUMN:n.\n";
        hints.push_back(hint);
    }
    return true;
}

// The most fields a stored record has, once every record is in order.
std::size_t mostFieldsOf(char separator) {
    while (lineStore.orderMore()) {
    }
    std::size_t most = 0;
    for (std::size_t i = 0; i < lineStore.size(); ++i)
        most = std::max(most, fieldsOf(lineStore.line(i), separator).size());
    return most;
}

// The header lines, the separator and the path's field, as the switches ask.
bool layoutOf(std::string_view text, const ListingEncoding &encoding, ListingLayout &layout,
              const RunOptions &options) {
    std::string_view first = lineAt(text, 0);
    std::string_view header = first;
    if (isTypeLine(first) && first.size() < text.size()) header = lineAt(text, first.size() + 1);
    if (options.header) layout.headerLines = isTypeLine(first) ? 2 : 1;
    if (!options.column()) return true;
    layout.column = true;
    layout.separator = separatorOf(trimmed(header));
    if (options.columnNumber != 0) {
        layout.field = options.columnNumber - 1;
        return true;
    }
    // The header is read in the listing's own encoding, so that a name
    // typed as text matches whatever code page the header is in.
    std::vector<std::string> names = fieldsOf(trimmed(header), layout.separator);
    const std::string wanted = foldNameCase(options.columnName);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string name =
            encoding.namesInCodePage ? decodeCodePage(encoding.codePage, names[i]) : names[i];
        if (foldNameCase(name) == wanted) {
            layout.field = i;
            return true;
        }
    }
    return fail("the header of the specified csv file has no column " +
                shownName(options.columnName) + ".");
}

// With /BOM, the files of a UTF-8 listing start with the UTF-8 mark; any
// other listing would be mislabelled by it.
bool markFits(const ListingEncoding &encoding, const RunOptions &options) {
    return !options.bom || (encoding.form == ListingForm::Bytes && !encoding.namesInCodePage);
}

bool failMark() {
    return fail("/BOM marks files as UTF-8, and the specified csv file is not "
                "UTF-8.");
}

// A listing whose paths are not at the start of its lines, split without a
// column: the run goes on, and says what to try.
void hintAtAColumn(std::string_view text, Hints &hints) {
    if (isTypeLine(text) || text.rfind("\"PSPath\"", 0) == 0) {
        hints.emplace_back(
            "Warning: the listing looks like PowerShell's Export-Csv; to cut it by its "
            "paths, run again with /COLUMN:FullName.\n");
    } else if (lineStore.keylessCount() * 2 > lineStore.size()) {
        hints.emplace_back(
            "Warning: more than half of the lines hold no backslash; if the paths are in "
            "another column, name it with /COLUMN:name or /COLUMN:n.\n");
    }
}

} // namespace

bool checkInputFile(std::string &name) {
    name = std::string(trimmed(name));
    if (name.empty()) return fail("proper csv filename needed.");
    switch (platform::openTest(name.c_str())) {
    case platform::OpenStatus::Opened: break;
    case platform::OpenStatus::Missing: return fail("the specified csv file does not exist.");
    case platform::OpenStatus::Denied:
        return fail("the specified csv file ", shownName(name),
                    " cannot be opened (access denied or in use).");
    case platform::OpenStatus::Folder:
        return fail("the specified csv file ", shownName(name),
                    " is a folder, not a file; name the listing itself.");
    }
    std::uint64_t size = 0;
    if (!platform::findFileSize(name.c_str(), size)) {
        return fail("the specified csv file cannot be found.");
    }
    if (size == 0) return fail("the specified csv has a length of 0 bytes.");
    return true;
}

bool loadLines(const std::string &name, const RunOptions &options) {
    std::string displayName = baseNameOf(name);
    RawRead read = readWholeFile(name);
    switch (read.status) {
    case RawRead::OpenFailed: return fail("Unable to open csv file.");
    case RawRead::ReadFailed: return fail("Unable to read csv file.");
    case RawRead::NoMemory: return outOfMemory();
    case RawRead::Interrupted: return failInterrupted(0, 0);
    case RawRead::Changed:
        return fail("the specified csv file changed while it was read; run again when it "
                    "is complete.");
    case RawRead::Done: break;
    }
    ListingEncoding encoding;
    platform::ByteBuffer text;
    std::size_t size = 0;
    bool loneCr = false;
    LineEnds lineEnds;
    Hints hints;
    // Ctrl-C is looked at between the passes over the whole listing, each
    // a fraction of a second even on millions of lines.
    if (!prepareText(read, encoding, text, size, loneCr, lineEnds, options, hints)) return false;
    if (platform::interruptionPending()) return failInterrupted(0, 0);
    std::string_view all(text.get(), size);
    RunOptions reading = options;
    if (!judgeForm(all, loneCr, reading, hints)) return false;
    if (platform::interruptionPending()) return failInterrupted(0, 0);
    ListingLayout layout;
    if (!layoutOf(all, encoding, layout, reading)) return false;
    // A listing of lines says first what its lines hold, once they are
    // registered.
    const bool markFitting = markFits(encoding, reading);
    if (!markFitting && reading.column()) return failMark();
    if (reading.bom && markFitting) encoding.mark = "\xEF\xBB\xBF";
    const std::string first(trimmed(lineAt(all, 0)));
    if (!reading.column()) {
        layout.secondPaths = true;
        layout.separator = separatorOf(first);
    }
    try {
        std::size_t open = lineStore.assign(std::move(text), size, std::move(encoding), layout,
                                            /*orderLater=*/true, lineEnds);
        if (open != std::string_view::npos) {
            return fail("the record that begins on line ", lineNumberAt(all, open),
                        " of the specified csv file opens a quote that is never closed.");
        }
        // A /COLUMN:n that no record reaches would file every line as keyless.
        if (reading.columnNumber != 0 && lineStore.size() > 0 &&
            lineStore.keylessCount() == lineStore.size()) {
            if (std::size_t most = mostFieldsOf(layout.separator); most < reading.columnNumber) {
                return fail("/COLUMN:", reading.columnNumber,
                            " is beyond the fields of the listing: its records have at most ", most,
                            most == 1 ? " field." : " fields.");
            }
        }
    } catch (const std::bad_alloc &) {
        return outOfMemory();
    } catch (const OrderingInterrupted &) {
        return failInterrupted(0, 0);
    }
    if (!reading.column()) {
        if (!judgeSecondPaths(lineStore.secondPaths(), first, lineStore.encoding(), hints))
            return false;
        if (!markFitting) return failMark();
        hintAtAColumn(all, hints);
    }
    std::string report = "  ";
    appendDecimal(report, lineStore.size());
    report += " lines registered for: " + displayName + "\n";
    progress(report);
    for (const std::string &hint : hints)
        warn(hint);
    return true;
}
