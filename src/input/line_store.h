// The listing's lines, trimmed and ordered by path. The text is held once, in
// one buffer; each line is a position in it, so a line of any length is one
// line and no line costs a heap string of its own.
#pragma once

#include "input/listing_forms.h"
#include "input/listing_text.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct StoredLine {
    std::uint64_t begin; // offset of the line's trimmed text, zero-terminated in the buffer
    // Two fields in one place, each in its time, since every byte of a
    // line's entry counts on large listings: the line's length, known once
    // the line is in its final place (and for a record from the start),
    // and while ordering, the eight folded key bytes under comparison.
    union {
        std::uint64_t length;
        std::uint64_t sortWord;
    };
};

// The same in half the room, for listings of short lines below 2 GiB,
// where the entries would outweigh the text: four key bytes at a time.
struct ShortLine {
    std::uint32_t begin;
    union {
        std::uint32_t length;
        std::uint32_t sortWord;
    };
};

// How the listing's lines are laid out: header lines at the top, and the
// path at the start of each line or in one CSV field of each record.
struct ListingLayout {
    std::size_t headerLines = 0;
    bool column = false;   // the path is in a field; records may span lines
    std::size_t field = 0; // that field, 0 the first
    char separator = ',';
    // Lines (not a column): their second paths are counted as they are
    // registered, their fields parted by separator.
    bool secondPaths = false;
};

// Lines [first, end) whose keys agree in their first 8 * depth bytes.
struct KeyRun {
    std::size_t first;
    std::size_t end;
    std::size_t depth;
};

// The store's order: lines without a folder first, in reading order; then
// by the order's key (orderKeyOf in input/grouping.h), bytes compared
// unsigned, a proper prefix first; equal keys keep reading order. The lines
// come in reading order and point into the text, where each line is
// zero-terminated and holds no empty piece.
//
// The ordering is done a step at a time so
// that the first lines can be used while the rest are ordered: the lines
// before ordered() are in their final places, and stay there. Most
// significant digit first, eight key bytes at a time: each pass sorts a run
// of lines whose keys agree so far by their next eight bytes, a compact sort
// that touches each line's text once (four bytes for a ShortLine). Ties are
// broken by offset, which grows in reading order, so equal keys stay stable.
// The first pass finds each line's folder by a hash instead (while the
// store registers the lines, their bytes at hand) and puts the folders in
// order, so that the passes start where the lines of a folder part (for
// full entries only: the grouping takes a copy of the lines' places, for
// which short entries, taken where memory is short, leave no room).

// The folders of the lines, found as they were registered.
struct FoldersFound;

template <class Line> class KeyOrder {
  public:
    // Puts the lines without a key first and compares the first key bytes
    // of all the others; text (size bytes and its end mark) and lines must
    // outlive the ordering. marked: the lines' entries already hold what
    // the first pass needs (the store marks them as it registers them);
    // found: their folders too, found then (full entries only).
    void start(const char *text, std::size_t size, std::vector<Line> &lines,
               const CodePage *doubleByte, bool marked = false, FoldersFound *found = nullptr);
    // Orders some thousands of lines more (or the rest); returns ordered().
    std::size_t step();
    std::size_t ordered() const { return pending_.empty() ? end_ : pending_.back().first; }
    std::size_t keyless() const { return keyless_; }
    // Where each run of lines of one folder (ASCII letter case aside)
    // starts, in order, when the first pass found the folders; else empty.
    const std::vector<std::size_t> &folderStarts() const { return folderStarts_; }

  private:
    const char *text_ = nullptr;
    const char *readable_ = nullptr; // how far the text may be read
    std::vector<Line> *lines_ = nullptr;
    const CodePage *doubleByte_ = nullptr;
    std::vector<KeyRun> pending_; // a stack, the first run on top
    std::size_t end_ = 0;
    std::size_t keyless_ = 0;
    std::vector<std::size_t> folderStarts_;
};

class LineStore {
  public:
    // Short entries cost more passes of the ordering, so they are taken
    // only where the others would weigh more than half the text and
    // wideAllowance bytes: the store then stays within half as much again
    // as the listing and 16 MiB. (The tests give 0, to have short entries
    // for any listing of short lines.)
    static constexpr std::size_t WIDE_ALLOWANCE = std::size_t{8} << 20;
    explicit LineStore(std::size_t wideAllowance = WIDE_ALLOWANCE)
        : wideAllowance_(wideAllowance) {}

    // Takes the listing's prepared text (size bytes, with room for one more)
    // and registers its lines: split at LF (or, with a column, into records
    // that may span lines), each trimmed at its two ends and terminated in
    // place, then ordered by path. The header lines are kept apart. Returns
    // npos, or where a record begins whose quote stays open to the end (and
    // nothing is registered). Throws std::bad_alloc when memory runs out.
    // Told to order later, it leaves most of the ordering to orderMore().
    // lineEnds: the text's line ends, where its preparing counted them.
    std::size_t assign(platform::ByteBuffer text, std::size_t size, ListingEncoding encoding,
                       const ListingLayout &layout = {}, bool orderLater = false,
                       const LineEnds &lineEnds = {});

    // The lines before this one are in their final order and may be read;
    // size() unless the ordering was left for later.
    std::size_t orderedCount() const { return ordered_; }
    // Orders some thousands of lines more; false once all are in order.
    // While one thread orders, others may read the lines already ordered
    // (once told of them in a way that orders memory, as a mutex does).
    bool orderMore();

    const ListingEncoding &encoding() const { return encoding_; }
    std::size_t size() const { return shortEntries_ ? shortLines_.size() : lines_.size(); }
    // The lines took entries of half the size: memory would run short.
    bool shortEntries() const { return shortEntries_; }
    // The line (or the record, its lines joined by LF) as the listing has it.
    std::string_view line(std::size_t index) const {
        const std::string_view entry = entryText(index);
        return recordsInPlace_ ? recordAround(entry) : entry;
    }
    // The same in pieces, the store left as it is, so that a thread other
    // than the one that reads the lines for writing may read them ahead:
    // before, then the byte that ended a path read in place (0: none), then
    // after.
    struct LinePieces {
        std::string_view before;
        char between = 0;
        std::string_view after;
    };
    LinePieces linePieces(std::size_t index) const;
    // What the line's place and group come from: the line itself, or the
    // value of its path field.
    std::string_view path(std::size_t index) const {
        if (paths_.empty()) return entryText(index);
        return {keys_.data() + paths_[index].begin, static_cast<std::size_t>(paths_[index].length)};
    }
    bool recordsSpanLines() const { return recordsInPlace_ || !paths_.empty(); }
    const std::vector<std::string_view> &headerLines() const { return header_; }
    // How many lines (or records) have no key: no backslash in their path.
    std::size_t keylessCount() const { return keyless_; }
    // Where each run of lines (or records) of one folder starts, ASCII
    // letter case aside, in the store's order, when the ordering found the
    // folders first; else empty. The lines before the first are not in
    // folders; lines of one run never part into two groups.
    const std::vector<std::size_t> &folderStarts() const {
        return shortEntries_ ? shortOrder_.folderStarts() : order_.folderStarts();
    }
    // The length in bytes of the longest path (line, or path field).
    std::size_t longestPath() const { return longestPath_; }
    // The lines' second paths, where the layout asked for them.
    const SecondPaths &secondPaths() const { return secondPaths_; }

    // Lines are visited in path order, which jumps about the buffer; asking
    // for a line some steps ahead hides the wait for memory.
    void prefetch(std::size_t index) const {
        if (index >= size()) return;
        const std::size_t begin = shortEntries_ ? shortLines_[index].begin : lines_[index].begin;
        __builtin_prefetch(text_.get() + begin);
        if (recordsInPlace_) __builtin_prefetch(&recordStarts_[begin >> 6]);
        if (!paths_.empty()) __builtin_prefetch(keys_.data() + paths_[index].begin);
    }

  private:
    // What an entry points at: the line, the record (its copied path
    // apart), or the path of a record read in place.
    std::string_view entryText(std::size_t index) const {
        if (shortEntries_) {
            return {text_.get() + shortLines_[index].begin, shortLines_[index].length};
        }
        return {text_.get() + lines_[index].begin, static_cast<std::size_t>(lines_[index].length)};
    }
    bool wantsShortEntries(std::size_t textSize, std::size_t linesSize, std::size_t count) const;
    // Where the record that holds text position at begins; where the next
    // one after at begins (or just past the text's end, where the last
    // record may end).
    std::size_t recordStartAtOrBefore(std::size_t at) const;
    std::size_t recordStartAfter(std::size_t at) const;
    // The record whose path, read in place, is path. The record gets back
    // the byte that ended its path here, on the thread that reads it to
    // write it out (only that thread changes records once they are ordered;
    // linePieces reads them as they are): done by the ordering thread, it
    // would send every record's memory from one core to the other on its
    // way out, which costs more than the rest of the writing of its bytes.
    std::string_view recordAround(std::string_view path) const;
    // The byte that ended the path text[begin, end) of a record read in
    // place, where it was: 0 where the path ran to the record's end.
    char pathEndByte(std::size_t begin, std::size_t end) const;
    void registerLines(char *bytes, char *start, char *end, const ListingLayout &layout,
                       const LineEnds &lineEnds);
    // Starts ordering the entries (lines, or paths read in place).
    void startOrdering(const char *bytes, bool marked, FoldersFound *found = nullptr);
    // Orders the registered lines by their paths without empty pieces.
    void orderByCleanPaths(const char *bytes);
    std::size_t registerRecords(char *bytes, char *start, char *end, const ListingLayout &layout);
    // Registers the records from text position at on with copies of their
    // paths, after those in records_ (and keys_).
    std::size_t copyRecords(char *bytes, std::size_t at, char *end, const ListingLayout &layout);
    // Gives the newly ordered lines their lengths, or their records.
    void finishLines(std::size_t to);

    std::size_t wideAllowance_;
    platform::ByteBuffer text_;
    // The lines' entries: shortLines_ instead of lines_ for short lines.
    bool shortEntries_ = false;
    std::vector<StoredLine> lines_;
    std::vector<ShortLine> shortLines_;
    // With a path column, where every path stands whole in the record and
    // needs no cleaning: each entry is its record's path, ended in place
    // while it is ordered, and a bit marks where each record begins.
    bool recordsInPlace_ = false;
    std::vector<std::uint64_t> recordStarts_;
    char separator_ = ',';
    std::size_t textSize_ = 0;
    std::vector<std::string_view> header_;
    // With a path column: the paths, each after its record's number and
    // zero-terminated, and each stored record's path there.
    std::string keys_;
    std::vector<StoredLine> paths_;
    std::size_t keyless_ = 0;
    std::size_t longestPath_ = 0;
    SecondPaths secondPaths_;
    ListingEncoding encoding_;
    KeyOrder<StoredLine> order_;
    KeyOrder<ShortLine> shortOrder_;
    std::size_t ordered_ = 0;
    // With a path column, while the paths are ordered: each record's place
    // in the text and its path's length, in reading order, and the paths.
    std::vector<StoredLine> records_;
    std::vector<std::uint32_t> pathLengths_;
    std::vector<StoredLine> keyOrder_;
};

// Thrown by the ordering when Ctrl-C (or a signal) asks the run to stop:
// the store is then unusable, and the run ends.
struct OrderingInterrupted {};

// How many lines ahead the passes over the store ask for memory.
constexpr std::size_t PREFETCH_DISTANCE = 16;

// The process-wide store, filled once by loading and only read afterwards.
extern LineStore lineStore;
