#include "input/line_store.h"

#include "base/both_cores.h"
#include "input/csv_records.h"
#include "input/grouping.h"
#include "text/text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

LineStore lineStore;

namespace {

template <class Line> using WordOf = decltype(Line::sortWord);

// The key bytes an entry of the kind holds at a time, from 8 * depth (or 4).
template <class Line>
WordOf<Line> keyWord(const char *key, std::size_t depth, const CodePage *doubleByte) {
    constexpr std::size_t width = sizeof(WordOf<Line>);
    return static_cast<WordOf<Line>>(orderWord<width>(key, depth, doubleByte) >> (64 - 8 * width));
}

// The key ends within the word's bytes: nothing past them to compare.
template <class Word> bool wordEndsTheKey(Word word) { return (word & 0xFF) == 0; }

// ASCII letters folded in eight bytes at once, as foldAsciiCase folds them.
std::uint64_t foldedWord(std::uint64_t word) {
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    const std::uint64_t fromA = (word | HIGH) - 0x4141414141414141ULL; // top bit: >= 'A'
    const std::uint64_t pastZ = (word | HIGH) - 0x5B5B5B5B5B5B5B5BULL; // top bit: > 'Z'
    return word + ((fromA & ~pastZ & ~word & HIGH) >> 2);
}

// The top bit of each of the eight bytes that is a separator, exactly.
std::uint64_t separatorBits(std::uint64_t word) {
    constexpr std::uint64_t LOW = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t other = word ^ 0x5C5C5C5C5C5C5C5CULL;
    return ~(((other & LOW) + LOW) | other) & ~LOW;
}

// keyWord of a full entry in a listing whose every byte stands for
// itself, the eight bytes read at once where they may be (up to readable).
std::uint64_t plainKeyWord(const char *key, std::size_t depth, const char *readable) {
    static_assert(std::endian::native == std::endian::little);
    const char *from = key + 1 + 8 * depth;
    if (readable - from < 8) return orderWord<8>(key, depth, nullptr);
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    // The key ends at its first zero byte: no byte from there on counts.
    const std::uint64_t zeros = (word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL;
    if (zeros != 0) word &= (std::uint64_t{1} << (std::countr_zero(zeros) & ~7)) - 1;
    // Separators become 0x02, letters are folded; the last separator of
    // the key becomes 0x01, which the text after the word tells unless
    // the key ends in it.
    const std::uint64_t separators = separatorBits(word);
    word = foldedWord(word) ^ (((separators >> 7) * 0xFF) & 0x5E5E5E5E5E5E5E5EULL);
    if (separators != 0) {
        const int last = (63 - std::countl_zero(separators)) / 8;
        if (zeros != 0 || std::strchr(from + last + 1, '\\') == nullptr)
            word ^= std::uint64_t{0x02 ^ 0x01} << (8 * last);
    }
    return __builtin_bswap64(word);
}

// The word of a line's key at the depth: eight bytes at once where they
// may be read.
template <class Line>
WordOf<Line> wordAt(const char *key, std::size_t depth, const CodePage *doubleByte,
                    const char *readable) {
    if constexpr (std::is_same_v<WordOf<Line>, std::uint64_t>) {
        if (doubleByte == nullptr) return plainKeyWord(key, depth, readable);
    }
    return keyWord<Line>(key, depth, doubleByte);
}

} // namespace

namespace {

// A type of its own, so that the sort inlines it.
struct ByWordThenOffset {
    template <class Line> bool operator()(const Line &a, const Line &b) const {
        return a.sortWord != b.sortWord ? a.sortWord < b.sortWord : a.begin < b.begin;
    }
};
constexpr ByWordThenOffset byWordThenOffset;

// Lines a sort takes in one piece: a larger run is split around a pivot
// first, a split at a time, so that Ctrl-C is seen between splits, within a
// few milliseconds.
constexpr std::size_t SORT_PIECE_LINES = 1 << 16;

void stopIfInterrupted() {
    if (platform::interruptionPending()) throw OrderingInterrupted();
}

// Sorts lines[first, end) in place: no buffer beside the lines, which on a
// large listing would cost half their memory again. Runs larger than a
// piece are split around the middle of three lines (the order is total,
// offsets breaking ties, so any split is exact), the smaller side first;
// one that splits badly too often is sorted whole, as introsort would.
template <class Line>
void sortInPieces(std::vector<Line> &lines, std::size_t first, std::size_t end) {
    auto at = [&](std::size_t index) { return lines.begin() + static_cast<std::ptrdiff_t>(index); };
    std::size_t splits = 2 * static_cast<std::size_t>(std::bit_width(end - first));
    while (end - first > SORT_PIECE_LINES && splits-- > 0) {
        stopIfInterrupted();
        const Line &a = lines[first];
        const Line &b = lines[first + (end - first) / 2];
        const Line &c = lines[end - 1];
        const Line pivot = byWordThenOffset(a, b) ? (byWordThenOffset(b, c)   ? b
                                                     : byWordThenOffset(a, c) ? c
                                                                              : a)
                                                  : (byWordThenOffset(a, c)   ? a
                                                     : byWordThenOffset(b, c) ? c
                                                                              : b);
        const auto split = static_cast<std::size_t>(
            std::partition(at(first), at(end),
                           [&](const Line &line) { return byWordThenOffset(line, pivot); }) -
            lines.begin());
        if (split - first < end - split) {
            sortInPieces(lines, first, split);
            first = split;
        } else {
            sortInPieces(lines, split, end);
            end = split;
        }
    }
    stopIfInterrupted();
    std::sort(at(first), at(end), byWordThenOffset);
}

// The words of lines[first..end) at the depth.
template <bool DoubleByte, class Line>
void wordsOf(const char *text, std::vector<Line> &lines, const KeyRun &run,
             const CodePage *doubleByte, const char *readable) {
    // The lines past the run are looked ahead at too: the run after this
    // one is mostly the next folder's, whose lines would otherwise all be
    // waited for at its start.
    const std::size_t ahead = lines.size() - std::min(lines.size(), PREFETCH_DISTANCE);
    for (std::size_t i = run.first; i < run.end; ++i) {
        if ((i & (SORT_PIECE_LINES - 1)) == 0) stopIfInterrupted();
        if (i < ahead) __builtin_prefetch(text + lines[i + PREFETCH_DISTANCE].begin);
        const char *key = orderKeyStart(text + lines[i].begin, DoubleByte ? doubleByte : nullptr);
        lines[i].sortWord =
            wordAt<Line>(key, run.depth, DoubleByte ? doubleByte : nullptr, readable);
    }
}

template <class Line>
void wordsOf(const char *text, std::vector<Line> &lines, const KeyRun &run,
             const CodePage *doubleByte, const char *readable) {
    if (doubleByte == nullptr)
        wordsOf<false>(text, lines, run, nullptr, readable);
    else
        wordsOf<true>(text, lines, run, doubleByte, readable);
}

// Before the ordering starts, each entry says all the first pass needs of
// its line's text, so that the pass touches no text: the first eight bytes
// of its key, or 0 for a line without a folder (a key's first byte is never
// 0), and in the top bit of its place whether it is a file at a root. Lines
// are marked as they are registered, while their bytes are at hand.
template <class Line>
constexpr auto AT_ROOT = static_cast<decltype(Line::begin)>(decltype(Line::begin){1}
                                                            << (8 * sizeof(Line::begin) - 1));

template <class Line> void markLine(const char *text, Line &line, const CodePage *doubleByte) {
    // A line marked before (its folder found) may be marked again.
    line.begin &= ~AT_ROOT<Line>;
    const char *key = orderKeyStart(text + line.begin, doubleByte);
    if (key == nullptr) {
        line.sortWord = 0;
        return;
    }
    if (atRoot(key, doubleByte)) line.begin |= AT_ROOT<Line>;
    line.sortWord = keyWord<Line>(key, 0, doubleByte);
}

template <class Line>
void markLines(const char *text, Line *lines, std::size_t count, const CodePage *doubleByte) {
    for (std::size_t i = 0; i < count; ++i) {
        if ((i & (SORT_PIECE_LINES - 1)) == 0) stopIfInterrupted();
        if (i + PREFETCH_DISTANCE < count) {
            __builtin_prefetch(text + lines[i + PREFETCH_DISTANCE].begin);
        }
        markLine(text, lines[i], doubleByte);
    }
}

// Below this many lines a second thread costs more than it saves.
constexpr std::size_t PARALLEL_LINES = 1 << 16;

// The same, a large count of lines on both cores.
template <class Line>
void markLinesOnBothCores(const char *text, Line *lines, std::size_t count,
                          const CodePage *doubleByte) {
    if (count < PARALLEL_LINES) {
        markLines(text, lines, count, doubleByte);
        return;
    }
    const std::size_t middle = count / 2;
    onBothCores([&] { markLines(text, lines + middle, count - middle, doubleByte); },
                [&] { markLines(text, lines, middle, doubleByte); });
}

// The words of lines[first..end) at the depth, then those lines in order
// of them.
template <class Line>
void sortByWord(const char *text, std::vector<Line> &lines, const KeyRun &run,
                const CodePage *doubleByte, const char *readable) {
    wordsOf(text, lines, run, doubleByte, readable);
    sortInPieces(lines, run.first, run.end);
}

// At most this many lines whose keys agree so far are put in order at
// once, rather than as a run of their own on the stack.
constexpr std::size_t FEW_LINES = 8;

// Puts lines[first, end) (at most FEW_LINES), whose keys agree up to the
// depth, in order: each pair compared word by word from there.
template <class Line>
void orderFew(const char *text, std::vector<Line> &lines, std::size_t first, std::size_t end,
              std::size_t depth, const CodePage *doubleByte, const char *readable) {
    // Each line's word at the depth is made once: most lines part there.
    struct Entry {
        Line line;
        const char *key;
        WordOf<Line> word;
    };
    Entry few[FEW_LINES];
    const std::size_t count = end - first;
    for (std::size_t k = 0; k < count; ++k) {
        const char *key = orderKeyStart(text + lines[first + k].begin, doubleByte);
        few[k] = {lines[first + k], key, wordAt<Line>(key, depth, doubleByte, readable)};
    }
    auto before = [&](const Entry &a, const Entry &b) {
        if (a.word != b.word) return a.word < b.word;
        if (wordEndsTheKey(a.word)) return a.line.begin < b.line.begin;
        for (std::size_t d = depth + 1;; ++d) {
            const WordOf<Line> wordA = wordAt<Line>(a.key, d, doubleByte, readable);
            const WordOf<Line> wordB = wordAt<Line>(b.key, d, doubleByte, readable);
            if (wordA != wordB) return wordA < wordB;
            if (wordEndsTheKey(wordA)) return a.line.begin < b.line.begin;
        }
    };
    for (std::size_t k = 1; k < count; ++k) {
        const Entry entry = few[k];
        std::size_t at = k;
        for (; at > 0 && before(entry, few[at - 1]); --at)
            few[at] = few[at - 1];
        few[at] = entry;
    }
    for (std::size_t k = 0; k < count; ++k)
        lines[first + k] = few[k].line;
}

// The runs of lines in a sorted run whose words agree and whose keys go on,
// put on the stack last first, so that the first comes off first.
template <class Line>
void pushRunsBelow(const std::vector<Line> &lines, const KeyRun &run,
                   std::vector<KeyRun> &pending) {
    const std::size_t from = pending.size();
    for (std::size_t i = run.first; i < run.end;) {
        std::size_t j = i + 1;
        while (j < run.end && lines[j].sortWord == lines[i].sortWord)
            ++j;
        if (j - i > 1 && !wordEndsTheKey(lines[i].sortWord))
            pending.push_back({i, j, run.depth + 1});
        i = j;
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(from), pending.end());
}

// The line ends in [from, to), counted in blocks that the compiler turns
// into vector code (std::count does not, and takes twice as long).
std::size_t countLineEnds(const char *from, const char *to) {
    std::size_t total = 0;
    while (from < to) {
        const std::size_t block = std::min<std::size_t>(static_cast<std::size_t>(to - from), 8160);
        std::uint32_t inBlock = 0;
        for (std::size_t i = 0; i < block; ++i)
            inBlock += from[i] == '\n';
        total += inBlock;
        from += block;
    }
    return total;
}

// Only a record's two ends are trimmed, never its inside: a record read
// from at begins at recordStart(text, at); one that begins at first and
// runs to stop (its line break, or the text's end) ends at
// recordEnd(text, first, stop).
std::size_t recordStart(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] != '\n' &&
           isTrimmable(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

std::size_t recordEnd(std::string_view text, std::size_t first, std::size_t stop) {
    while (stop > first && isTrimmable(static_cast<unsigned char>(text[stop - 1])))
        --stop;
    return stop;
}

// Short entries need offsets below 2 GiB: the top bit marks a file at a
// root.
constexpr std::size_t SHORT_ENTRIES_TEXT = std::size_t{1} << 31;

// Lines an ordering step puts in order at least, unless the last are fewer.
constexpr std::size_t ORDER_STEP_LINES = 1 << 12;

// The first pass puts each folder's lines together by a hash of the
// folder, and the folders in key order, instead of sorting every line by
// its first key bytes: each folder's lines then need ordering only from
// where their keys part, after the folder's bytes, which they share. The
// order is the same: a line's key is its folder's bytes, 0x01, then the
// file name, and a folder's bytes hold no byte below 0x03 (a listing whose
// folders do is sorted instead), so two folders' lines compare as their
// folders do, a folder before its subfolders.

// A byte of the key as a folder's bytes give it: a separator (every one
// before the last) 0x02, letters folded.
unsigned char folderKeyByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\\' ? 0x02 : foldAsciiCase(byte);
}

// Some byte of the eight is below 0x03.
bool holdsLowByte(std::uint64_t word) {
    return ((word - 0x0303030303030303ULL) & ~word & 0x8080808080808080ULL) != 0;
}

// The eight bytes at from, those from take on (past the folder) as 0xFF.
// Read whole where the bytes up to readable may be read: a word put
// together in pieces would wait for each piece.
std::uint64_t folderWord(const char *from, std::size_t take, const char *readable) {
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t word = ~std::uint64_t{0};
    if (take == 8 || from + 8 <= readable) {
        std::memcpy(&word, from, 8);
        return take == 8 ? word : word | (~std::uint64_t{0} << (8 * take));
    }
    std::memcpy(&word, from, take);
    return word;
}

// The last separator in [from, end), looked for eight bytes at a time
// from the end; from must be one.
const char *lastSeparator(const char *from, const char *end) {
    static_assert(std::endian::native == std::endian::little);
    const char *at = end;
    for (; at - from >= 8; at -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at - 8, sizeof word);
        if (const std::uint64_t bits = separatorBits(word); bits != 0)
            return at - 8 + (63 - std::countl_zero(bits)) / 8;
    }
    while (*--at != '\\')
        ;
    return at;
}

struct FolderGroup {
    std::size_t bytes; // where the folder's bytes stand in the table's copies
    std::uint32_t length;
    std::uint32_t lines = 0;
    std::uint64_t hash;
};

// The folders one core has met, found by hash, each with its number. Each
// folder's bytes are copied as first met, side by side, so that the lines
// of a folder are compared with bytes that stay in the cache.
class FolderTable {
  public:
    // Takes at most most folders and mostBytes of their bytes: past that,
    // a folder's lines are too few for grouping to pay.
    // keyBytes: the folders come as their key bytes (folded, separators
    // 0x02), compared as they are; otherwise as the listing's bytes.
    FolderTable(std::size_t most, std::size_t mostBytes, bool keyBytes)
        : most_(most), mostBytes_(mostBytes), keyBytes_(keyBytes), slots_(1024, NONE) {}
    static constexpr std::uint32_t NONE = ~std::uint32_t{0};

    // The folder's number (added if new), or NONE when the table is full.
    std::uint32_t find(const char *key, std::uint32_t length, std::uint64_t hash) {
        std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        for (;; at = (at + 1) & mask) {
            const std::uint32_t number = slots_[at];
            if (number == NONE) break;
            const FolderGroup &group = groups_[number];
            if (group.hash == hash && group.length == length &&
                sameFolder(bytes_.data() + group.bytes, key, length, keyBytes_))
                return number;
        }
        if (groups_.size() == most_ || bytes_.size() + length > mostBytes_) return NONE;
        const auto number = static_cast<std::uint32_t>(groups_.size());
        groups_.push_back({bytes_.size(), length, 0, hash});
        bytes_.append(key, length);
        slots_[at] = number;
        if (2 * groups_.size() > slots_.size()) {
            slots_.assign(2 * slots_.size(), NONE);
            mask = slots_.size() - 1;
            for (std::uint32_t k = 0; k < groups_.size(); ++k) {
                std::size_t free = groups_[k].hash & mask;
                while (slots_[free] != NONE)
                    free = (free + 1) & mask;
                slots_[free] = k;
            }
        }
        return number;
    }
    std::vector<FolderGroup> &groups() { return groups_; }
    std::size_t byteCount() const { return bytes_.size(); }
    const char *allBytes() const { return bytes_.data(); }
    const char *bytesOf(const FolderGroup &group) const { return bytes_.data() + group.bytes; }

  private:
    static bool sameFolder(const char *a, const char *b, std::size_t length, bool keyBytes) {
        if (std::memcmp(a, b, length) == 0) return true;
        if (keyBytes) return false;
        for (std::size_t i = 0; i < length; ++i)
            if (folderKeyByte(a[i]) != folderKeyByte(b[i])) return false;
        return true;
    }
    std::size_t most_;
    std::size_t mostBytes_;
    bool keyBytes_;
    std::vector<std::uint32_t> slots_;
    std::vector<FolderGroup> groups_;
    std::string bytes_;
};

// The key bytes of the folder that key (zero-terminated, in a double-byte
// code page) starts with, up to its last separator, into folder: a
// character's second byte is neither folded nor a separator. False when
// the folder holds a byte below 0x03.
bool doubleByteFolder(const char *key, const CodePage &page, std::string &folder) {
    folder.clear();
    std::size_t end = 0;
    std::size_t firstLow = std::string::npos;
    for (const char *at = key; *at != '\0';) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '\\') {
            end = folder.size();
            folder += '\x02';
            ++at;
        } else if (page.leads(byte) && at[1] != '\0') {
            folder.append(at, 2);
            at += 2;
        } else {
            if (byte < 0x03 && firstLow == std::string::npos) firstLow = folder.size();
            folder += static_cast<char>(foldAsciiCase(byte));
            ++at;
        }
    }
    // A low byte in the file name is no matter: only the folders' bytes
    // decide their order.
    if (firstLow < end) return false;
    folder.resize(end);
    return true;
}

// Numbers the folder of a line in a folder, whose key starts at key: the
// key up to its last separator, which stands length bytes in (in a
// double-byte code page the folder is found again here, character by
// character, into folder), in table, and counts the line there; the line's
// bytes may be read up to readable. NONE when the folder holds a byte below
// 0x03 or the table is full.
std::uint32_t numberFolder(const char *key, std::size_t length, const char *readable,
                           FolderTable &table, const CodePage *doubleByte, std::string &folder) {
    if (doubleByte != nullptr) {
        if (!doubleByteFolder(key, *doubleByte, folder)) return FolderTable::NONE;
        key = folder.data();
        length = folder.size();
        readable = key + length;
    }
    std::uint64_t hash = length;
    bool low = false; // a byte below 0x03 (a double-byte folder was looked at as built)
    for (std::size_t at = 0;; at += 8) {
        const std::size_t take = std::min<std::size_t>(8, length - at);
        const std::uint64_t word = folderWord(key + at, take, readable);
        if (doubleByte == nullptr) low |= holdsLowByte(word);
        hash = (hash ^ foldedWord(word)) * 0x9E3779B97F4A7C15ULL;
        hash ^= hash >> 29;
        if (take < 8) break;
    }
    if (low) return FolderTable::NONE;
    const std::uint32_t number = table.find(key, static_cast<std::uint32_t>(length), hash);
    if (number != FolderTable::NONE) ++table.groups()[number].lines;
    return number;
}

// One core's share of the listing's lines: those from text position from
// on, which become lines [first, first + count) of the store. folders: the
// share's table of folders, while the grouping by folder may be taken (null
// once a folder does not fit: the share then marks the lines for sorting).
struct LineShare {
    char *from = nullptr;
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t longest = 0;
    bool emptyPieces = false;
    FolderTable *folders = nullptr;
    std::size_t keyless = 0, roots = 0;
    bool foldersComplete = true;
    // The share's second paths, counted where the layout asks.
    const ListingLayout *secondPathsBy = nullptr;
    SecondPaths secondPaths;
    // The folder of the last line numbered (in a single-byte listing): most
    // listings give a folder's files one after another.
    const char *lastFolder = nullptr;
    std::size_t lastLength = 0;
    std::uint32_t lastNumber = 0;
};

// Marks a registered line, whose trimmed text is kept, for the grouping by
// folder: 0 without a folder, a file at a root as markLine marks it, and
// any other line with its folder's number + 1.
void markFolderOf(const char *text, StoredLine &line, std::string_view kept, LineShare &share,
                  const CodePage *doubleByte, std::string &folder) {
    const char *key = orderKeyStart(text + line.begin, doubleByte);
    if (key == nullptr) {
        line.sortWord = 0;
        ++share.keyless;
        return;
    }
    // The last separator, looked for from the line's end: a file name is
    // shorter than its folders. A file at a root has none but the key's
    // first.
    std::size_t length = 0;
    const char *readable = kept.data() + kept.size() + 1; // its end mark too
    if (doubleByte == nullptr)
        length = static_cast<std::size_t>(lastSeparator(key, kept.data() + kept.size()) - key);
    if (doubleByte == nullptr ? length == 0 : atRoot(key, doubleByte)) {
        line.begin |= AT_ROOT<StoredLine>;
        line.sortWord = keyWord<StoredLine>(key, 0, doubleByte);
        ++share.roots;
        return;
    }
    if (doubleByte == nullptr) {
        if (share.lastFolder != nullptr && length == share.lastLength &&
            std::memcmp(key, share.lastFolder, length) == 0) {
            ++share.folders->groups()[share.lastNumber].lines;
            line.sortWord = share.lastNumber + 1;
            return;
        }
    }
    const std::uint32_t number =
        numberFolder(key, length, readable, *share.folders, doubleByte, folder);
    if (number == FolderTable::NONE) {
        share.folders = nullptr;
        share.foldersComplete = false;
        line.sortWord = keyWord<StoredLine>(key, 0, doubleByte);
        return;
    }
    line.sortWord = number + 1;
    share.lastFolder = key;
    share.lastLength = length;
    share.lastNumber = number;
}

// Marks a line, whose trimmed text is kept, for the ordering's first pass:
// with its folder, while the share has a table for them.
template <class Line>
void markForFirstPass(const char *text, Line &line, std::string_view kept, LineShare &share,
                      const CodePage *doubleByte, std::string &folder) {
    if constexpr (std::is_same_v<Line, StoredLine>) {
        if (share.folders != nullptr) {
            markFolderOf(text, line, kept, share, doubleByte, folder);
            return;
        }
    }
    markLine(text, line, doubleByte);
}

// Registers a share's lines, each trimmed at its two ends, terminated in
// place and marked for the ordering. end: the text's end, where a LF stands.
template <class Line>
void registerShare(char *bytes, char *end, Line *lines, LineShare &share,
                   const CodePage *doubleByte) {
    std::string folder;
    char *start = share.from;
    for (std::size_t k = 0; k < share.count; ++k) {
        if ((k & (SORT_PIECE_LINES - 1)) == 0) stopIfInterrupted();
        char *stop = static_cast<char *>(
            std::memchr(start, '\n', static_cast<std::size_t>(end + 1 - start)));
        std::string_view kept = trimmed({start, static_cast<std::size_t>(stop - start)});
        bytes[kept.data() - bytes + kept.size()] = '\0';
        Line &line = lines[share.first + k];
        line.begin = static_cast<decltype(line.begin)>(kept.data() - bytes);
        share.longest = std::max(share.longest, kept.size());
        share.emptyPieces = share.emptyPieces || hasEmptyPiece(kept, doubleByte);
        if (share.secondPathsBy != nullptr)
            countSecondPaths(kept, share.secondPathsBy->separator, share.secondPaths);
        markForFirstPass(bytes, line, kept, share, doubleByte, folder);
        start = stop + 1;
    }
}

// Marks count lines, registered without their folders (paths read in
// place, clean copies), as registerShare marks them.
void markFolders(const char *text, StoredLine *lines, std::size_t count, LineShare &share,
                 const CodePage *doubleByte) {
    std::string folder;
    for (std::size_t i = 0; i < count; ++i) {
        if ((i & (SORT_PIECE_LINES - 1)) == 0) stopIfInterrupted();
        if (i + PREFETCH_DISTANCE < count)
            __builtin_prefetch(text + lines[i + PREFETCH_DISTANCE].begin);
        const char *path = text + lines[i].begin;
        markForFirstPass(text, lines[i], {path, std::strlen(path)}, share, doubleByte, folder);
    }
}

} // namespace

// The folders found in the lines, a share at a time (the first up to
// middle): each share's folders numbered in a table of its own, each line
// in a folder carrying its folder's number + 1 in its sortWord; and how
// many of each share's lines have no folder (sortWord 0) or are files at a
// root (marked so in their place), which go first.
struct FoldersFound {
    FoldersFound(std::size_t most, std::size_t mostBytes, bool keyBytes)
        : mine(most, mostBytes, keyBytes), theirs(most, mostBytes, keyBytes) {}
    FolderTable mine, theirs;
    std::size_t middle = 0;
    std::size_t keyless[2] = {0, 0}, roots[2] = {0, 0};
    bool complete = true; // every line in a folder was numbered
    // What the two shares, mine the first, found.
    void take(const LineShare &first, const LineShare &second) {
        middle = first.count;
        keyless[0] = first.keyless;
        keyless[1] = second.keyless;
        roots[0] = first.roots;
        roots[1] = second.roots;
        complete = first.foldersComplete && second.foldersComplete;
    }
};

namespace {

// Folders of eight lines or fewer on average, or of long names: sorting
// costs less than grouping (and the folders' copies stay small beside the
// lines' entries). The most folders and folder bytes a table may take for
// count lines in folders.
std::size_t mostFolders(std::size_t count) { return count / 8 + 1; }
std::size_t mostFolderBytes(std::size_t count) { return 4 * count + 64; }

// Puts the lines in their places by what found says: the lines without a
// folder first and the files at a root next, each in reading order, then
// the folders' lines folder by folder, the folders in key order. Pushes
// each folder of two lines or more as a run to order from where its keys
// part, gives where each folder's lines start and where the lines without
// a folder and the files at a root end (their words made again). False
// (nothing moved or pushed) when the folders cannot be grouped so.
bool groupByFolder(const char *text, std::vector<StoredLine> &lines, FoldersFound &found,
                   std::vector<KeyRun> &pending, std::vector<std::size_t> &folderStarts,
                   std::size_t &keylessEnd, std::size_t &rootEnd, const CodePage *doubleByte) {
    const std::size_t count = lines.size();
    const std::size_t keyless = found.keyless[0] + found.keyless[1];
    const std::size_t roots = found.roots[0] + found.roots[1];
    const std::size_t inFolders = count - keyless - roots;
    FolderTable &mine = found.mine, &theirs = found.theirs;
    const std::size_t most = mostFolders(inFolders), mostBytes = mostFolderBytes(inFolders);
    if (!found.complete || mine.groups().size() > most || theirs.groups().size() > most ||
        mine.byteCount() > mostBytes || theirs.byteCount() > mostBytes)
        return false;
    const bool keyBytes = doubleByte != nullptr;
    // Their folders numbered as mine; of each folder, my lines go first.
    std::vector<std::uint32_t> asMine(theirs.groups().size());
    for (std::size_t k = 0; k < asMine.size(); ++k) {
        const FolderGroup &group = theirs.groups()[k];
        asMine[k] = mine.find(theirs.bytesOf(group), group.length, group.hash);
        if (asMine[k] == FolderTable::NONE) return false;
    }
    std::vector<FolderGroup> &groups = mine.groups();
    std::vector<std::size_t> mineLines(groups.size());
    for (std::size_t k = 0; k < groups.size(); ++k)
        mineLines[k] = groups[k].lines;
    for (std::size_t k = 0; k < asMine.size(); ++k)
        groups[asMine[k]].lines += theirs.groups()[k].lines;
    // The folders in key order, compared by their key bytes (made once, in
    // the table's order, where the table holds the listing's bytes).
    std::string keys;
    if (!keyBytes) {
        keys.resize(mine.byteCount());
        std::transform(mine.allBytes(), mine.allBytes() + keys.size(), keys.begin(),
                       [](char c) { return static_cast<char>(folderKeyByte(c)); });
    }
    const char *keyed = keyBytes ? mine.allBytes() : keys.data();
    std::vector<std::uint32_t> byKey(groups.size());
    for (std::uint32_t k = 0; k < byKey.size(); ++k)
        byKey[k] = k;
    std::sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::size_t shared = std::min(groups[a].length, groups[b].length);
        const int order = std::memcmp(keyed + groups[a].bytes, keyed + groups[b].bytes, shared);
        return order != 0 ? order < 0 : groups[a].length < groups[b].length;
    });
    // Where each share's lines go: its lines without a folder, its files at
    // a root, and each folder's lines by the folder's number in its table;
    // mine before theirs in each.
    struct Next {
        std::size_t keyless, roots;
        std::vector<std::size_t> folders;
    };
    Next nextMine{0, keyless, std::vector<std::size_t>(groups.size())};
    Next nextTheirs{found.keyless[0], keyless + found.roots[0],
                    std::vector<std::size_t>(asMine.size())};
    std::vector<std::size_t> starts(groups.size() + 1);
    starts[0] = keyless + roots;
    for (std::size_t r = 0; r < byKey.size(); ++r) {
        nextMine.folders[byKey[r]] = starts[r];
        starts[r + 1] = starts[r] + groups[byKey[r]].lines;
    }
    for (std::size_t k = 0; k < asMine.size(); ++k)
        nextTheirs.folders[k] = nextMine.folders[asMine[k]] + mineLines[asMine[k]];
    // The lines' places only: their words are made again when each folder
    // is ordered, and their lengths once they are in order. Each core
    // places its own lines, then takes back half.
    std::vector<std::uint64_t> places(count);
    auto place = [&](std::size_t from, std::size_t to, Next &next) {
        for (std::size_t i = from; i < to; ++i) {
            if ((i & (SORT_PIECE_LINES - 1)) == 0) stopIfInterrupted();
            const StoredLine &line = lines[i];
            std::size_t &at = line.sortWord == 0 ? next.keyless
                              : (line.begin & AT_ROOT<StoredLine>) != 0
                                  ? next.roots
                                  : next.folders[line.sortWord - 1];
            places[at++] = line.begin & ~AT_ROOT<StoredLine>;
        }
    };
    auto takeBack = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            lines[i].begin = places[i];
    };
    const std::size_t middle = found.middle;
    if (middle == count) {
        place(0, count, nextMine);
        takeBack(0, count);
    } else {
        onBothCores([&] { place(middle, count, nextTheirs); }, [&] { place(0, middle, nextMine); });
        onBothCores([&] { takeBack(middle, count); }, [&] { takeBack(0, middle); });
    }
    keylessEnd = keyless;
    rootEnd = keylessEnd + roots;
    for (std::size_t i = keylessEnd; i < rootEnd; ++i)
        lines[i].sortWord =
            keyWord<StoredLine>(orderKeyStart(text + lines[i].begin, doubleByte), 0, doubleByte);
    for (std::size_t r = byKey.size(); r-- > 0;) {
        if (starts[r + 1] - starts[r] > 1) {
            pending.push_back(
                {starts[r], starts[r + 1], groups[byKey[r]].length / sizeof(StoredLine::sortWord)});
        }
    }
    folderStarts.resize(byKey.size());
    for (std::size_t r = 0; r < byKey.size(); ++r)
        folderStarts[r] = starts[r];
    return true;
}

} // namespace

template <class Line>
void KeyOrder<Line>::start(const char *text, std::size_t size, std::vector<Line> &lines,
                           const CodePage *doubleByte, bool marked, FoldersFound *found) {
    text_ = text;
    readable_ = text + size + 1;
    lines_ = &lines;
    doubleByte_ = doubleByte;
    pending_.clear();
    folderStarts_.clear();
    const std::size_t end = end_ = lines.size();
    auto at = [&](std::size_t index) { return lines.begin() + static_cast<std::ptrdiff_t>(index); };
    if constexpr (std::is_same_v<Line, StoredLine>) {
        // The lines' folders are found as they are marked, where the store
        // did not find them as it registered the lines.
        std::unique_ptr<FoldersFound> own;
        if (!marked) {
            own = std::make_unique<FoldersFound>(mostFolders(end), mostFolderBytes(end),
                                                 doubleByte != nullptr);
            LineShare first, second;
            first.count = end < PARALLEL_LINES ? end : end / 2;
            second.count = end - first.count;
            first.folders = &own->mine;
            second.folders = &own->theirs;
            if (second.count == 0) {
                markFolders(text, lines.data(), end, first, doubleByte);
            } else {
                onBothCores(
                    [&] {
                        markFolders(text, lines.data() + first.count, second.count, second,
                                    doubleByte);
                    },
                    [&] { markFolders(text, lines.data(), first.count, first, doubleByte); });
            }
            own->take(first, second);
            found = own.get();
        }
        if (found != nullptr) {
            // One placing puts every line where it goes.
            std::size_t rootEnd = 0;
            if (groupByFolder(text, lines, *found, pending_, folderStarts_, keyless_, rootEnd,
                              doubleByte)) {
                const KeyRun atRoots{keyless_, rootEnd, 0};
                sortInPieces(lines, atRoots.first, atRoots.end);
                pushRunsBelow(lines, atRoots, pending_);
                return;
            }
            // Folder numbers stand where the first words go.
            marked = false;
        }
    }
    if (!marked) markLinesOnBothCores(text, lines.data(), end, doubleByte);
    // Lines without a folder first, in reading order; then the files at a
    // root; then the lines in folders.
    keyless_ = 0;
    std::size_t rootEnd = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if ((i & (SORT_PIECE_LINES - 1)) == 0) stopIfInterrupted();
        if (lines[i].sortWord == 0) {
            std::swap(lines[rootEnd], lines[i]);
            std::swap(lines[keyless_++], lines[rootEnd++]);
        } else if ((lines[i].begin & AT_ROOT<Line>) != 0) {
            lines[i].begin &= ~AT_ROOT<Line>;
            std::swap(lines[rootEnd++], lines[i]);
        }
    }
    const KeyRun atRoots{keyless_, rootEnd, 0};
    const KeyRun inFolders{rootEnd, end, 0};
    sortInPieces(lines, atRoots.first, atRoots.end);
    // On both cores for a large listing: the lines are parted at their
    // middle line in key order, and each core sorts one side in place.
    if (end - rootEnd < PARALLEL_LINES) {
        sortInPieces(lines, rootEnd, end);
    } else {
        const std::size_t middle = rootEnd + (end - rootEnd) / 2;
        stopIfInterrupted();
        std::nth_element(at(rootEnd), at(middle), at(end), byWordThenOffset);
        onBothCores([&] { sortInPieces(lines, middle, end); },
                    [&] { sortInPieces(lines, rootEnd, middle); });
    }
    // The stack takes the later runs first.
    pushRunsBelow(lines, inFolders, pending_);
    pushRunsBelow(lines, atRoots, pending_);
}

template <class Line> std::size_t KeyOrder<Line>::step() {
    // Runs come off the stack in key order, each run's runs below before
    // the run after it: every line before the run on top is in its place.
    const std::size_t target = ordered() + ORDER_STEP_LINES;
    while (!pending_.empty() && pending_.back().first < target) {
        KeyRun run = pending_.back();
        pending_.pop_back();
        // A few lines are put in order at once; more, eight key bytes at a time.
        if (run.end - run.first <= FEW_LINES) {
            orderFew(text_, *lines_, run.first, run.end, run.depth, doubleByte_, readable_);
            continue;
        }
        sortByWord(text_, *lines_, run, doubleByte_, readable_);
        pushRunsBelow(*lines_, run, pending_);
    }
    return ordered();
}

template class KeyOrder<StoredLine>;
template class KeyOrder<ShortLine>;

std::size_t LineStore::assign(platform::ByteBuffer text, std::size_t size, ListingEncoding encoding,
                              const ListingLayout &layout, bool orderLater,
                              const LineEnds &lineEnds) {
    text_ = std::move(text);
    encoding_ = std::move(encoding);
    textSize_ = size;
    shortEntries_ = false;
    recordsInPlace_ = false;
    recordStarts_.clear();
    lines_.clear();
    shortLines_.clear();
    header_.clear();
    keys_.clear();
    paths_.clear();
    ordered_ = 0;
    longestPath_ = 0;
    secondPaths_ = {};
    char *bytes = text_.get();
    char *end = bytes + size;
    *end = '\n'; // the last line ends like every other
    char *start = bytes;
    for (std::size_t h = 0; h < layout.headerLines && start < end; ++h) {
        char *stop = static_cast<char *>(std::memchr(start, '\n', end + 1 - start));
        std::string_view kept = trimmed({start, static_cast<std::size_t>(stop - start)});
        header_.push_back(kept);
        if (layout.secondPaths) countSecondPaths(kept, layout.separator, secondPaths_);
        start = stop < end ? stop + 1 : end;
    }
    if (layout.column) {
        std::size_t open = registerRecords(bytes, start, end, layout);
        if (open != std::string_view::npos) return open;
    } else {
        registerLines(bytes, start, end, layout, lineEnds);
    }
    // Header lines end in place only now: a record's scan may look past them.
    for (std::string_view &line : header_)
        bytes[line.data() - bytes + line.size()] = '\0';
    finishLines(shortEntries_ ? shortOrder_.ordered() : order_.ordered());
    if (!orderLater) {
        while (orderMore()) {
        }
    }
    return std::string_view::npos;
}

bool LineStore::orderMore() {
    if (ordered_ == size()) return false;
    finishLines(shortEntries_ ? shortOrder_.step() : order_.step());
    return ordered_ < size();
}

void LineStore::finishLines(std::size_t to) {
    const char *bytes = text_.get();
    if (recordsInPlace_) {
        // Each path gets its length (its record gets back the byte that
        // ended it when it is read).
        auto finish = [&](auto &entries) {
            for (std::size_t k = ordered_; k < to; ++k) {
                prefetch(k + PREFETCH_DISTANCE);
                entries[k].length =
                    static_cast<decltype(entries[k].length)>(std::strlen(bytes + entries[k].begin));
            }
        };
        if (shortEntries_)
            finish(shortLines_);
        else
            finish(lines_);
    } else if (shortEntries_) {
        for (std::size_t k = ordered_; k < to; ++k) {
            prefetch(k + PREFETCH_DISTANCE);
            shortLines_[k].length =
                static_cast<std::uint32_t>(std::strlen(bytes + shortLines_[k].begin));
        }
    } else if (!recordsSpanLines()) {
        for (std::size_t k = ordered_; k < to; ++k) {
            prefetch(k + PREFETCH_DISTANCE);
            lines_[k].length = std::strlen(bytes + lines_[k].begin);
        }
    } else {
        // Each record's number stands before its path, and its length was
        // known when it was read: in path order both are far apart in
        // memory, so they are asked for some steps ahead.
        auto numberOf = [&](const StoredLine &key) {
            std::uint32_t number = 0;
            std::memcpy(&number, keys_.data() + key.begin - sizeof number, sizeof number);
            return number;
        };
        for (std::size_t i = ordered_; i < to; ++i) {
            if (i + 2 * PREFETCH_DISTANCE < to)
                __builtin_prefetch(keys_.data() + keyOrder_[i + 2 * PREFETCH_DISTANCE].begin - 4);
            if (i + PREFETCH_DISTANCE < to)
                __builtin_prefetch(&records_[numberOf(keyOrder_[i + PREFETCH_DISTANCE])]);
            const std::uint32_t number = numberOf(keyOrder_[i]);
            lines_[i] = records_[number];
            paths_[i] = {keyOrder_[i].begin, {pathLengths_[number]}};
        }
    }
    ordered_ = to;
    if (ordered_ == size()) {
        records_ = {};
        pathLengths_ = {};
        keyOrder_ = {};
    }
}

void LineStore::registerLines(char *bytes, char *start, char *end, const ListingLayout &layout,
                              const LineEnds &lineEnds) {
    // A large listing is parted at a line end near its middle, and each
    // core counts and registers one part; where the preparing parted the
    // text and counted its line ends, the parts are taken as they are.
    LineShare first, second;
    first.from = start;
    // The last line counts too when no LF ends it.
    const std::size_t unended = start < end && end[-1] != '\n' ? 1 : 0;
    char *middle = bytes + lineEnds.middle;
    if (lineEnds.known && middle >= start && middle <= end) {
        // Less the header lines' line ends.
        first.count = lineEnds.before - countLineEnds(bytes, start);
        second.count = lineEnds.after;
        (middle == end ? first.count : second.count) += unended;
    } else {
        middle = start + secondHalfOf({start, static_cast<std::size_t>(end - start)});
        if (middle == end) {
            first.count = countLineEnds(start, end) + unended;
        } else {
            onBothCores([&] { second.count = countLineEnds(middle, end) + unended; },
                        [&] { first.count = countLineEnds(start, middle); });
        }
    }
    second.from = middle;
    if (layout.secondPaths) first.secondPathsBy = second.secondPathsBy = &layout;
    second.first = first.count;
    const std::size_t count = first.count + second.count;
    shortEntries_ = wantsShortEntries(static_cast<std::size_t>(end - bytes),
                                      static_cast<std::size_t>(end - start), count);
    const CodePage *doubleByte = doubleByteOf(encoding_);
    // Each share numbers the folders of its lines as it registers them,
    // for the grouping by folder (full entries only).
    std::unique_ptr<FoldersFound> found;
    if (!shortEntries_) {
        found = std::make_unique<FoldersFound>(mostFolders(count), mostFolderBytes(count),
                                               doubleByte != nullptr);
        first.folders = &found->mine;
        second.folders = &found->theirs;
    }
    auto registerInto = [&](auto &lines) {
        // Every entry is written by its share before it is read.
        lines.resize(count);
        if (middle == end) {
            registerShare(bytes, end, lines.data(), first, doubleByte);
        } else {
            onBothCores([&] { registerShare(bytes, end, lines.data(), second, doubleByte); },
                        [&] { registerShare(bytes, end, lines.data(), first, doubleByte); });
        }
    };
    if (shortEntries_)
        registerInto(shortLines_);
    else
        registerInto(lines_);
    longestPath_ = std::max(first.longest, second.longest);
    secondPaths_.pathLines += first.secondPaths.pathLines + second.secondPaths.pathLines;
    secondPaths_.withSecondPath +=
        first.secondPaths.withSecondPath + second.secondPaths.withSecondPath;
    if (first.emptyPieces || second.emptyPieces) {
        // The marks are of paths with their empty pieces: the lines are
        // ordered by clean copies instead, which need their lengths (and
        // the entries of records).
        if (shortEntries_) {
            lines_.resize(count);
            for (std::size_t k = 0; k < count; ++k)
                lines_[k].begin = shortLines_[k].begin & ~AT_ROOT<ShortLine>;
            shortLines_ = {};
            shortEntries_ = false;
        }
        for (StoredLine &line : lines_) {
            line.begin &= ~AT_ROOT<StoredLine>;
            line.length = std::strlen(bytes + line.begin);
        }
        orderByCleanPaths(bytes);
        return;
    }
    if (found) found->take(first, second);
    startOrdering(bytes, /*marked=*/true, found.get());
}

void LineStore::startOrdering(const char *bytes, bool marked, FoldersFound *found) {
    const CodePage *doubleByte = doubleByteOf(encoding_);
    if (shortEntries_) {
        shortOrder_.start(bytes, textSize_, shortLines_, doubleByte, marked);
        keyless_ = shortOrder_.keyless();
    } else {
        order_.start(bytes, textSize_, lines_, doubleByte, marked, found);
        keyless_ = order_.keyless();
    }
}

void LineStore::orderByCleanPaths(const char *bytes) {
    // The lines become records whose paths, without empty pieces, are
    // ordered apart from them, as those of a path column are.
    const CodePage *doubleByte = doubleByteOf(encoding_);
    records_ = std::move(lines_);
    keyOrder_.clear();
    pathLengths_.clear();
    keyOrder_.reserve(records_.size());
    pathLengths_.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) {
        auto number = static_cast<std::uint32_t>(i);
        keys_.append(reinterpret_cast<const char *>(&number), sizeof number);
        const std::size_t keyStart = keys_.size();
        appendWithoutEmptyPieces({bytes + records_[i].begin, records_[i].length}, doubleByte,
                                 keys_);
        keyOrder_.push_back({keyStart, {0}});
        pathLengths_.push_back(static_cast<std::uint32_t>(keys_.size() - keyStart));
        keys_ += '\0';
    }
    lines_.assign(records_.size(), StoredLine{});
    paths_.resize(records_.size());
    order_.start(keys_.data(), keys_.size(), keyOrder_, doubleByte);
    keyless_ = order_.keyless();
}

bool LineStore::wantsShortEntries(std::size_t textSize, std::size_t linesSize,
                                  std::size_t count) const {
    return textSize < SHORT_ENTRIES_TEXT &&
           sizeof(StoredLine) * count > linesSize / 2 + wideAllowance_;
}

std::size_t LineStore::recordStartAtOrBefore(std::size_t at) const {
    std::size_t word = at >> 6;
    std::uint64_t bits = recordStarts_[word] & (~std::uint64_t{0} >> (63 - (at & 63)));
    while (bits == 0)
        bits = recordStarts_[--word];
    return (word << 6) + 63 - static_cast<std::size_t>(std::countl_zero(bits));
}

std::size_t LineStore::recordStartAfter(std::size_t at) const {
    std::size_t word = (at + 1) >> 6;
    std::uint64_t bits = recordStarts_[word] & (~std::uint64_t{0} << ((at + 1) & 63));
    while (bits == 0) {
        if (++word == recordStarts_.size()) return textSize_ + 1;
        bits = recordStarts_[word];
    }
    return (word << 6) + static_cast<std::size_t>(std::countr_zero(bits));
}

std::string_view LineStore::recordAround(std::string_view path) const {
    const auto begin = static_cast<std::size_t>(path.data() - text_.get());
    const std::size_t end = begin + path.size();
    if (text_.get()[end] == '\0') {
        if (const char ended = pathEndByte(begin, end)) text_.get()[end] = ended;
    }
    const char *record = text_.get() + recordStartAtOrBefore(begin);
    return {record, std::strlen(record)};
}

LineStore::LinePieces LineStore::linePieces(std::size_t index) const {
    const std::string_view entry = entryText(index);
    if (!recordsInPlace_) return {entry, 0, {}};
    const char *bytes = text_.get();
    const auto begin = static_cast<std::size_t>(entry.data() - bytes);
    const std::size_t end = begin + entry.size();
    const char *record = bytes + recordStartAtOrBefore(begin);
    const std::string_view before(record, static_cast<std::size_t>(bytes + end - record));
    // Given back already, or the record ended with its path.
    if (bytes[end] != '\0') return {{record, std::strlen(record)}, 0, {}};
    const char ended = pathEndByte(begin, end);
    if (ended == 0) return {before, 0, {}};
    return {before, ended, {bytes + end + 1, std::strlen(bytes + end + 1)}};
}

char LineStore::pathEndByte(std::size_t begin, std::size_t end) const {
    const char *bytes = text_.get();
    // Whether the path ran to the record's end: no other end of the record
    // follows before the next record.
    auto atRecordEnd = [&] {
        const std::size_t next = recordStartAfter(end);
        return next <= end + 1 || std::memchr(bytes + end + 1, '\0', next - end - 1) == nullptr;
    };
    // An empty path may stand for a field the record lacks, at its end.
    if (begin == end && atRecordEnd()) return 0;
    // A quoted path ended at its closing quote (before a record's first byte
    // stands a blank or a line break, never a quote); an unquoted one at a
    // separator, or at the record's end.
    if (begin > 0 && bytes[begin - 1] == '"') return '"';
    if (begin == end || !atRecordEnd()) return separator_;
    return 0;
}

std::size_t LineStore::registerRecords(char *bytes, char *start, char *end,
                                       const ListingLayout &layout) {
    std::string_view text(bytes, static_cast<std::size_t>(end - bytes));
    const CodePage *doubleByte = doubleByteOf(encoding_);
    separator_ = layout.separator;
    // A record for every line at most.
    const std::size_t most = countLineEnds(start, end) + 1;
    shortEntries_ = wantsShortEntries(text.size(), static_cast<std::size_t>(end - start), most);
    recordStarts_.assign((text.size() >> 6) + 2, 0);
    RecordField field;
    field.index = layout.field;
    std::size_t at = static_cast<std::size_t>(start - bytes);
    // Each path is read where it stands, as long as every one stands whole
    // and clean: then nothing is copied, and each record costs an entry.
    auto readInPlace = [&](auto &entries) {
        entries.reserve(most);
        while (at < text.size()) {
            if ((entries.size() & (SORT_PIECE_LINES - 1)) == 0) stopIfInterrupted();
            const std::size_t first = recordStart(text, at);
            std::size_t stop = 0;
            FieldSpan span;
            if (!readRecordSpan(text, first, layout.separator, stop, field, span)) return false;
            const std::size_t last = recordEnd(text, first, stop);
            if (!field.found) span.begin = span.end = last;
            if (field.last && field.quotedBytes == 0) {
                while (span.end > span.begin &&
                       isTrimmable(static_cast<unsigned char>(text[span.end - 1])))
                    --span.end;
            }
            if (!span.whole ||
                hasEmptyPiece(text.substr(span.begin, span.end - span.begin), doubleByte))
                return false;
            auto &entry = entries.emplace_back();
            entry.begin = static_cast<decltype(entry.begin)>(span.begin);
            entry.length = static_cast<decltype(entry.length)>(span.end - span.begin);
            longestPath_ = std::max(longestPath_, span.end - span.begin);
            recordStarts_[first >> 6] |= std::uint64_t{1} << (first & 63);
            // Nothing before the record's end is read again.
            bytes[last] = '\0';
            at = stop + 1;
        }
        return true;
    };
    auto copyFrom = [&](auto &entries) {
        // The records read so far become copies; the rest are read as such.
        records_.clear();
        keyOrder_.clear();
        pathLengths_.clear();
        records_.reserve(most);
        keyOrder_.reserve(most);
        pathLengths_.reserve(most);
        keys_.reserve(keys_.size() + static_cast<std::size_t>(end - start) + 5 * most);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const std::size_t record = recordStartAtOrBefore(entries[k].begin);
            auto number = static_cast<std::uint32_t>(k);
            keys_.append(reinterpret_cast<const char *>(&number), sizeof number);
            keyOrder_.push_back({keys_.size(), {0}});
            pathLengths_.push_back(static_cast<std::uint32_t>(entries[k].length));
            keys_.append(bytes + entries[k].begin, entries[k].length);
            keys_ += '\0';
            records_.push_back({record, {std::strlen(bytes + record)}});
        }
        entries = {};
        shortLines_ = {};
        recordStarts_ = {};
        return copyRecords(bytes, at, end, layout);
    };
    const bool whole = shortEntries_ ? readInPlace(shortLines_) : readInPlace(lines_);
    if (!whole) {
        const bool wereShort = shortEntries_;
        shortEntries_ = false;
        return wereShort ? copyFrom(shortLines_) : copyFrom(lines_);
    }
    // Every path ends in place while the records are ordered.
    auto endPaths = [&](auto &entries) {
        for (const auto &entry : entries) {
            char &after = bytes[entry.begin + entry.length];
            if (after != '\0') after = '\0';
        }
    };
    recordsInPlace_ = true;
    if (shortEntries_)
        endPaths(shortLines_);
    else
        endPaths(lines_);
    startOrdering(bytes, /*marked=*/false);
    return std::string_view::npos;
}

std::size_t LineStore::copyRecords(char *bytes, std::size_t at, char *end,
                                   const ListingLayout &layout) {
    std::string_view text(bytes, static_cast<std::size_t>(end - bytes));
    RecordField field;
    field.index = layout.field;
    while (at < text.size()) {
        if ((records_.size() & (SORT_PIECE_LINES - 1)) == 0) stopIfInterrupted();
        const std::size_t begin = recordStart(text, at);
        std::size_t stop = 0;
        auto number = static_cast<std::uint32_t>(records_.size());
        keys_.append(reinterpret_cast<const char *>(&number), sizeof number);
        const std::size_t keyStart = keys_.size();
        if (!readRecord(text, begin, layout.separator, stop, field, keys_)) {
            // The records read have ended in place: where an end took a line
            // break's place, the break is put back, so that the lines
            // before this record can be counted.
            for (std::size_t k = 0; k < records_.size(); ++k) {
                const std::size_t ended = records_[k].begin + records_[k].length;
                const std::size_t next = k + 1 < records_.size() ? records_[k + 1].begin : at;
                if (std::memchr(bytes + ended + 1, '\n', next - ended - 1) == nullptr)
                    bytes[ended] = '\n';
            }
            records_ = {};
            keyOrder_ = {};
            pathLengths_ = {};
            return at;
        }
        const std::size_t last = recordEnd(text, begin, stop);
        if (field.last) {
            while (keys_.size() > keyStart + field.quotedBytes &&
                   isTrimmable(static_cast<unsigned char>(keys_.back())))
                keys_.pop_back();
        }
        if (hasEmptyPiece({keys_.data() + keyStart, keys_.size() - keyStart},
                          doubleByteOf(encoding_))) {
            std::string clean;
            appendWithoutEmptyPieces({keys_.data() + keyStart, keys_.size() - keyStart},
                                     doubleByteOf(encoding_), clean);
            keys_.resize(keyStart);
            keys_ += clean;
        }
        records_.push_back({begin, {last - begin}});
        longestPath_ = std::max(longestPath_, keys_.size() - keyStart);
        keyOrder_.push_back({keyStart, {0}});
        pathLengths_.push_back(static_cast<std::uint32_t>(keys_.size() - keyStart));
        keys_ += '\0';
        // Nothing before the record's end is read again.
        bytes[last] = '\0';
        at = stop + 1;
    }
    // The lines and paths are filled in as the paths come in order.
    lines_.resize(records_.size());
    paths_.resize(records_.size());
    order_.start(keys_.data(), keys_.size(), keyOrder_, doubleByteOf(encoding_));
    keyless_ = order_.keyless();
    return std::string_view::npos;
}
