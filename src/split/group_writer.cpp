#include "split/group_writer.h"

#include "base/process_state.h"
#include "base/report.h"
#include "input/line_store.h"
#include "platform/platform.h"
#include "split/group_source.h"
#include "split/output_name.h"
#include "text/text.h"
#include "text/unicode.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

// Group bytes are gathered into blocks of this size before each write.
constexpr std::size_t WRITE_BLOCK_SIZE = 1 << 18;

// One number from two, well mixed (splitmix64's finish).
std::uint64_t mixed(std::uint64_t first, std::uint64_t second) {
    std::uint64_t z = first * 0x9E3779B97F4A7C15ull + second;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A 64-bit hash of a stream of bytes, the same however the stream comes in
// pieces.
class ContentHash {
  public:
    void add(const char *bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            word_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << filled_;
            filled_ += 8;
            if (filled_ == 64) {
                state_ = mixed(state_, word_);
                word_ = 0;
                filled_ = 0;
            }
        }
    }
    std::uint64_t value() const { return mixed(mixed(state_, word_), filled_); }

  private:
    std::uint64_t state_ = 0;
    std::uint64_t word_ = 0;
    unsigned filled_ = 0;
};

// Files looked at, by their number among the forms of their name: they are
// tried in number order, so a run again over the same listing finds each
// group in the first it tries.
using ByNumber = std::multimap<std::size_t, std::string>;

struct SplitRun {
    explicit SplitRun(const RunOptions &given) : options(given) {}
    const RunOptions &options;
    std::string prefix;
    std::size_t total = 0;
    std::size_t written = 0; // lines in finished files, written or already present
    std::size_t files = 0;
    std::size_t filesWritten = 0; // of files, those written by this run
    platform::ByteBuffer block;
    platform::ByteBuffer compared;      // what is read of an existing file, taken on first need
    platform::WorkFile *work = nullptr; // this run's working file, written and not yet published
    bool stopped = false;               // an interruption was seen while bytes were going out
    GroupSource *source = nullptr;

    // What the run knows of files already in the output folder that could
    // hold a group. Groups are known by their first name, letter case
    // aside (the key), so that a name in any letter case finds them too.
    // Numbers of each key found in the folder when it was first read, with
    // the names as stored (several for one number, in a folder that tells
    // letter case apart), not yet looked at:
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::size_t, std::string>>> listed;
    std::unordered_set<std::string> foldersRead;
    std::string lastFolder;
    // For each key whose numbers were looked at, the first not yet looked at
    // (a key without an entry starts at 1):
    std::unordered_map<std::uint64_t, std::size_t> nextNumber;
    std::unordered_set<std::uint64_t> lookedAt; // mixed(key, number)
    // Files looked at that no group has claimed yet, by mixed(key, size),
    // and once read whole, by mixed(that, content hash): however many files
    // of one name and size there are, each is read at most twice.
    std::unordered_map<std::uint64_t, ByNumber> bySize;
    std::unordered_map<std::uint64_t, ByNumber> byContent;
    std::unordered_set<std::uint64_t> hashedSizes;
    // Empty files under a key's names, by number: what a power cut leaves of
    // a file whose bytes never reached the disk. No group is empty, so such
    // a file holds nobody's lines, and a group of the key takes its name.
    std::unordered_map<std::uint64_t, ByNumber> empties;
    // Hashes of the names this run wrote, letter case aside. No two groups
    // hold the same bytes (equal lines always fall in one group), so such a
    // file is never one a group could find present: it is passed over
    // without a look, and a fresh folder pays nothing for re-runs.
    std::unordered_set<std::uint64_t> writtenHere;
};

// The bytes of a group's output file, made in blocks that go to a sink: the
// working file, or the comparison with a file that is already there.
template <class Sink> class BlockMaker {
  public:
    BlockMaker(char *block, Sink &sink) : block_(block), sink_(sink) {}

    void put(std::string_view bytes) {
        while (!bytes.empty() && ok_) {
            std::size_t take = std::min(bytes.size(), WRITE_BLOCK_SIZE - used_);
            std::memcpy(block_ + used_, bytes.data(), take);
            used_ += take;
            bytes.remove_prefix(take);
            if (used_ == WRITE_BLOCK_SIZE) flush();
        }
    }
    // ASCII bytes as UTF-16 code units, one for each.
    void putAsciiUnits(std::string_view bytes, bool bigEndian) {
        const int high = bigEndian ? 0 : 1;
        while (!bytes.empty() && ok_) {
            std::size_t take = std::min(bytes.size(), (WRITE_BLOCK_SIZE - used_) / 2);
            char *out = block_ + used_;
            for (std::size_t i = 0; i < take; ++i) {
                out[2 * i + high] = 0;
                out[2 * i + 1 - high] = bytes[i];
            }
            used_ += 2 * take;
            bytes.remove_prefix(take);
            if (WRITE_BLOCK_SIZE - used_ < 2) flush();
        }
    }
    void putUnit(char16_t unit, bool bigEndian) {
        if (WRITE_BLOCK_SIZE - used_ < 2) flush();
        block_[used_ + (bigEndian ? 0 : 1)] = static_cast<char>(unit >> 8);
        block_[used_ + (bigEndian ? 1 : 0)] = static_cast<char>(unit & 0xFF);
        used_ += 2;
    }
    bool flush() {
        if (used_ > 0 && ok_) ok_ = sink_(block_, used_);
        used_ = 0;
        return ok_;
    }
    bool ok() const { return ok_; }

  private:
    char *block_;
    Sink &sink_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

// A line of a UTF-16 listing, back in the code units it was read from; the
// line breaks inside a record as CR LF too.
template <class Sink>
void putUtf16(BlockMaker<Sink> &maker, std::string_view line, bool bigEndian) {
    std::size_t at = 0;
    while (at < line.size()) {
        // Most of a listing is ASCII: one unit a byte, no decoding.
        std::size_t run = at;
        while (run < line.size() && static_cast<unsigned char>(line[run]) < 0x80 &&
               line[run] != '\n')
            ++run;
        if (run > at) {
            maker.putAsciiUnits(line.substr(at, run - at), bigEndian);
            at = run;
            continue;
        }
        if (line[at] == '\n') {
            maker.putUnit(u'\r', bigEndian);
            maker.putUnit(u'\n', bigEndian);
            ++at;
            continue;
        }
        char32_t character = decodeUtf8(line, at);
        if (character >= 0x10000) {
            SurrogatePair pair = surrogatesOf(character);
            maker.putUnit(pair.high, bigEndian);
            maker.putUnit(pair.low, bigEndian);
        } else {
            maker.putUnit(static_cast<char16_t>(character), bigEndian);
        }
    }
    maker.putUnit(u'\r', bigEndian);
    maker.putUnit(u'\n', bigEndian);
}

// A line (or a record, whose inner line breaks become CR LF) of a byte
// listing, and its line break.
template <class Sink> void putBytes(BlockMaker<Sink> &maker, std::string_view line, bool inner) {
    for (std::size_t lf; inner && (lf = line.find('\n')) != std::string_view::npos;) {
        maker.put(line.substr(0, lf));
        maker.put("\r\n");
        line.remove_prefix(lf + 1);
    }
    maker.put(line);
    maker.put("\r\n");
}

template <class Sink>
bool makeGroupBytes(SplitRun &run, std::size_t first, std::size_t end, Sink &&sink) {
    const ListingEncoding &encoding = lineStore.encoding();
    BlockMaker<Sink> maker(run.block.get(), sink);
    maker.put(encoding.mark);
    bool bigEndian = encoding.form == ListingForm::Utf16BE;
    bool inner = lineStore.recordsSpanLines();
    // Lines past the ready ones may still be in the ordering's hands.
    const std::size_t readyEnd = run.source->readyEnd();
    for (std::string_view line : lineStore.headerLines()) {
        if (encoding.form == ListingForm::Bytes)
            putBytes(maker, line, false);
        else
            putUtf16(maker, line, bigEndian);
    }
    for (std::size_t k = first; k < end && maker.ok(); ++k) {
        if (k + PREFETCH_DISTANCE < readyEnd) lineStore.prefetch(k + PREFETCH_DISTANCE);
        std::string_view line = lineStore.line(k);
        if (encoding.form == ListingForm::Bytes)
            putBytes(maker, line, inner);
        else
            putUtf16(maker, line, bigEndian);
    }
    return maker.flush();
}

// The size in bytes of a line (or record) and its line break as written.
std::uint64_t writtenSize(std::string_view line, const ListingEncoding &encoding, bool inner) {
    if (encoding.form == ListingForm::Bytes) {
        std::uint64_t size = line.size() + 2;
        if (inner) size += static_cast<std::uint64_t>(std::count(line.begin(), line.end(), '\n'));
        return size;
    }
    // One code unit for each character, two beyond the Basic Plane, and a
    // CR before each inner LF.
    std::uint64_t units = 2;
    for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        units += !isUtf8Continuation(byte) + (byte >= 0xF0) + (c == '\n');
    }
    return 2 * units;
}

// The size in bytes of the group's output file.
std::uint64_t groupSize(std::size_t first, std::size_t end) {
    const ListingEncoding &encoding = lineStore.encoding();
    bool inner = lineStore.recordsSpanLines();
    std::uint64_t size = encoding.mark.size();
    for (std::string_view line : lineStore.headerLines())
        size += writtenSize(line, encoding, false);
    for (std::size_t k = first; k < end; ++k)
        size += writtenSize(lineStore.line(k), encoding, inner);
    return size;
}

// What a group's bytes are, worked out only when needed.
class GroupBytes {
  public:
    GroupBytes(SplitRun &run, std::size_t first, std::size_t end)
        : run_(run), first_(first), end_(end) {}
    std::size_t first() const { return first_; }
    std::size_t end() const { return end_; }
    std::uint64_t size() {
        if (!sized_) size_ = groupSize(first_, end_);
        sized_ = true;
        return size_;
    }
    std::uint64_t hash() {
        if (!hashed_) {
            ContentHash content;
            makeGroupBytes(run_, first_, end_, [&](const char *bytes, std::size_t size) {
                content.add(bytes, size);
                return true;
            });
            hash_ = content.value();
        }
        hashed_ = true;
        return hash_;
    }

  private:
    SplitRun &run_;
    std::size_t first_, end_;
    bool sized_ = false, hashed_ = false;
    std::uint64_t size_ = 0, hash_ = 0;
};

char *comparisonBlock(SplitRun &run) {
    if (!run.compared) run.compared.reset(platform::allocateBytes(WRITE_BLOCK_SIZE));
    if (!run.compared) throw std::bad_alloc();
    return run.compared.get();
}

// The file holds exactly the bytes the group would be written as.
bool holdsGroup(SplitRun &run, const std::string &name, GroupBytes &group) {
    char *stored = comparisonBlock(run);
    platform::InputFile *input = platform::openInput(name.c_str());
    if (input == nullptr) return false;
    bool same =
        makeGroupBytes(run, group.first(), group.end(), [&](const char *bytes, std::size_t size) {
            std::size_t have = 0;
            while (have < size) {
                std::size_t got = 0;
                if (platform::readBytes(input, stored + have, size - have, got) !=
                    platform::ReadStatus::Data)
                    return false;
                have += got;
            }
            return std::memcmp(stored, bytes, size) == 0;
        });
    // Nothing more: a file that grew since it was measured is another file.
    std::size_t more = 0;
    if (same) same = platform::readBytes(input, stored, 1, more) == platform::ReadStatus::End;
    platform::closeInput(input);
    return same;
}

std::uint64_t hashOfFile(SplitRun &run, const std::string &name) {
    char *block = comparisonBlock(run);
    ContentHash content;
    if (platform::InputFile *input = platform::openInput(name.c_str())) {
        std::size_t got = 0;
        while (platform::readBytes(input, block, WRITE_BLOCK_SIZE, got) ==
               platform::ReadStatus::Data)
            content.add(block, got);
        platform::closeInput(input);
    }
    return content.value();
}

// Notes the file that holds the key's number, if there is one, as one a
// group may find itself in; the number is taken from then on.
void lookAt(SplitRun &run, std::uint64_t key, const std::string &name, std::size_t number) {
    platform::ExistingFile existing;
    if (!platform::findExisting(name.c_str(), existing)) return;
    run.lookedAt.insert(mixed(key, number));
    if (!existing.regular) return;
    if (existing.size == 0)
        run.empties[key].emplace(number, existing.name);
    else
        run.bySize[mixed(key, existing.size)].emplace(number, existing.name);
}

// The file looked at so far that holds exactly the group's bytes; it is
// the group's from now on. Empty when there is none.
std::string presentAmongKnown(SplitRun &run, std::uint64_t key, GroupBytes &group) {
    if (run.bySize.empty() && run.byContent.empty()) return {};
    const std::uint64_t sizeKey = mixed(key, group.size());
    std::string present;
    if (auto sized = run.bySize.find(sizeKey); sized != run.bySize.end()) {
        ByNumber &unread = sized->second;
        while (!unread.empty() && present.empty()) {
            auto [number, name] = std::move(*unread.begin());
            unread.erase(unread.begin());
            if (holdsGroup(run, name, group)) {
                present = std::move(name);
            } else {
                run.byContent[mixed(sizeKey, hashOfFile(run, name))].emplace(number,
                                                                             std::move(name));
                run.hashedSizes.insert(sizeKey);
            }
        }
        if (unread.empty()) run.bySize.erase(sized);
        if (!present.empty()) return present;
    }
    if (run.hashedSizes.count(sizeKey) == 0) return {};
    auto same = run.byContent.find(mixed(sizeKey, group.hash()));
    if (same == run.byContent.end()) return {};
    for (auto it = same->second.begin(); it != same->second.end(); ++it) {
        if (holdsGroup(run, it->second, group)) {
            present = std::move(it->second);
            same->second.erase(it);
            if (same->second.empty()) run.byContent.erase(same);
            return present;
        }
    }
    return {};
}

// Removes this run's working file; the listing still holds all its lines.
void dropWorkFile(SplitRun &run) {
    if (run.work != nullptr) platform::discardWorkFile(run.work);
    run.work = nullptr;
}

bool failWorkFile(std::string_view what) { return fail(what, WORK_FILE_NAME, "."); }

bool writeWorkFile(SplitRun &run, GroupBytes &group) {
    switch (platform::createWorkFile(run.options.outputPath(WORK_FILE_NAME).c_str(), run.work)) {
    case platform::CreateStatus::Created: break;
    case platform::CreateStatus::Exists: return failWorkFileExists();
    case platform::CreateStatus::Failed: return failWorkFile("unable to create the working file ");
    }
    bool stored =
        makeGroupBytes(run, group.first(), group.end(), [&](const char *bytes, std::size_t size) {
            if (platform::interrupted()) {
                run.stopped = true;
                return false;
            }
            return platform::writeWorkFile(run.work, bytes, size);
        });
    if (stored) return true;
    // An incomplete copy would only mislead.
    dropWorkFile(run);
    if (run.stopped) return failInterrupted(run.written, run.files);
    return failWorkFile("unable to write the working file ");
}

std::string_view folderOf(std::string_view name) {
    std::size_t end = name.size();
    while (end > 0 && name[end - 1] != '\\' && name[end - 1] != '/')
        --end;
    return name.substr(0, end);
}

void reportFinished(SplitRun &run, std::size_t count, std::string_view path,
                    std::string_view what) {
    run.written += count;
    ++run.files;
    if (quietMode) return;
    // Reports name files without their folder.
    std::string name = baseNameOf(std::string(path));
    double share = static_cast<double>(run.written) / static_cast<double>(run.total) * 100.0;
    std::string report = "  " + name;
    report += what;
    appendDecimal(report, static_cast<std::uint64_t>(share));
    report += "% done.\n";
    run.source->report(report);
}

// A group written by this run (or, in a preview, that would be) under
// name, whose folded hash is folded; what says how.
void noteWritten(SplitRun &run, std::size_t count, const std::string &name, std::uint64_t folded,
                 std::string_view what) {
    run.writtenHere.insert(folded);
    ++run.filesWritten;
    reportFinished(run, count, name, what);
}

// "  N files in FOLDER: W written, P already present."
std::string closingLine(const SplitRun &run, const std::string &shown) {
    std::string line = "  ";
    appendDecimal(line, run.files);
    line += " files in " + shown + ": ";
    appendDecimal(line, run.filesWritten);
    line += run.options.list ? " would be written, " : " written, ";
    appendDecimal(line, run.files - run.filesWritten);
    line += " already present.\n";
    return line;
}

// Gives the written group its name; false after a failure message.
bool publishGroup(SplitRun &run, const std::string &name, platform::PublishStatus status) {
    switch (status) {
    case platform::PublishStatus::Done: {
        bool stored = platform::closeWorkFile(run.work);
        run.work = nullptr;
        if (stored) return true;
        platform::removeFile(name.c_str());
        return failWorkFile("unable to write the working file ");
    }
    case platform::PublishStatus::Taken:
        dropWorkFile(run);
        return fail("the working file ", WORK_FILE_NAME, " was changed by another program; ",
                    shownName(baseNameOf(name)), " was not written.");
    default: {
        // The group stays in the working file, when all of it was stored.
        bool stored = platform::keepWorkFile(run.work);
        run.work = nullptr;
        if (!stored) return failWorkFile("unable to write the working file ");
        bool refused = status == platform::PublishStatus::NameRefused;
        return fail("unable to rename ", WORK_FILE_NAME, " to ", shownName(baseNameOf(name)),
                    refused ? ": the file system refuses that name." : ".");
    }
    }
}

// Notes, by key, the numbers of the names in the folder that look like
// output names: "STEM.csv" and "STEM (n).csv", letter case aside.
void readFolder(SplitRun &run, std::string_view folder) {
    // Nearly every group asks for the folder the one before it asked for.
    if (!run.foldersRead.empty() && folder == run.lastFolder) return;
    run.lastFolder = folder;
    if (!run.foldersRead.emplace(folder).second) return;
    std::string path(folder);
    platform::forEachName(path.c_str(), [&](std::string_view name) {
        if (name.size() < 4 || foldAsciiCase(name.substr(name.size() - 4)) != ".csv") return;
        std::string_view stem = name.substr(0, name.size() - 4);
        std::size_t number = 1;
        std::size_t open = stem.rfind(" (");
        if (!stem.empty() && stem.back() == ')' && open != std::string_view::npos) {
            std::string_view digits = stem.substr(open + 2, stem.size() - open - 3);
            bool numeral = !digits.empty() && digits.size() <= 9 && digits[0] != '0' &&
                           digits.find_first_not_of("0123456789") == std::string_view::npos;
            if (numeral) {
                std::from_chars(digits.data(), digits.data() + digits.size(), number);
                if (number >= 2)
                    stem = stem.substr(0, open);
                else
                    number = 1;
            }
        }
        run.listed[foldedNameHash(path + std::string(stem) + ".csv")].emplace_back(
            number, path + std::string(name));
    });
}

// Writes the group under the name of an empty file of its key, if there is
// one that is still empty; settled tells whether it did. False after a
// failure message.
bool takeEmptyName(SplitRun &run, std::uint64_t key, GroupBytes &group, bool &settled) {
    auto empties = run.empties.find(key);
    if (empties == run.empties.end()) return true;
    while (!empties->second.empty() && !settled) {
        std::string name = std::move(empties->second.begin()->second);
        empties->second.erase(empties->second.begin());
        platform::ExistingFile existing;
        bool stillEmpty = platform::findExisting(name.c_str(), existing) && existing.regular &&
                          existing.size == 0 && existing.name == name;
        if (!stillEmpty) continue;
        const std::size_t count = group.end() - group.first();
        if (run.options.list) {
            noteWritten(run, count, name, foldedNameHash(name),
                        " would be written in place of an empty file. ");
            settled = true;
            break;
        }
        if (!platform::removeFile(name.c_str())) continue;
        if (run.work == nullptr && !writeWorkFile(run, group)) return false;
        platform::PublishStatus status = platform::publishWorkFile(run.work, name.c_str());
        // Another program made the name again meanwhile: the next number.
        if (status == platform::PublishStatus::TargetExists) continue;
        if (!publishGroup(run, name, status)) return false;
        noteWritten(run, count, name, foldedNameHash(name), " written in place of an empty file. ");
        settled = true;
    }
    if (empties->second.empty()) run.empties.erase(empties);
    return true;
}

// Finds the group's file: a file of its name or a numbered form of it that
// already holds exactly its bytes (left as it is), else the first free
// number (written there).
bool settleGroup(SplitRun &run, std::size_t first, const PreparedGroup &prepared) {
    if (platform::interrupted()) return failInterrupted(run.written, run.files);
    const std::size_t end = prepared.end;
    const std::size_t count = end - first;
    const std::string &firstName = prepared.firstName;
    auto nameFor = [&](std::size_t number) {
        return number == 1 ? firstName
                           : run.options.outputPath(candidateName(prepared.parts, number));
    };
    const std::uint64_t key = prepared.key;
    readFolder(run, folderOf(firstName));
    GroupBytes group(run, first, end);
    if (auto listed = run.listed.find(key); listed != run.listed.end()) {
        for (const auto &[number, stored] : listed->second)
            lookAt(run, key, stored, number);
        run.listed.erase(listed);
    }
    std::string present = presentAmongKnown(run, key, group);
    if (present.empty() && !run.empties.empty()) {
        bool settled = false;
        if (!takeEmptyName(run, key, group, settled)) return false;
        if (settled) return true;
    }
    auto next = run.nextNumber.find(key);
    const std::size_t firstNumber = next == run.nextNumber.end() ? 1 : next->second;
    for (std::size_t number = firstNumber; present.empty(); ++number) {
        // However many names are taken, Ctrl-C still stops the search.
        if (number > firstNumber && platform::interrupted()) {
            dropWorkFile(run);
            return failInterrupted(run.written, run.files);
        }
        if (!run.lookedAt.empty() && run.lookedAt.count(mixed(key, number)) != 0) continue;
        std::string name = nameFor(number);
        const std::uint64_t folded = number == 1 ? key : foldedNameHash(name);
        if (run.writtenHere.count(folded) != 0) continue;
        // Numbers are remembered from the first that is not the name
        // itself: most names are taken once, and need no entry.
        if (number > 1) run.nextNumber[key] = number + 1;
        platform::ExistingFile existing;
        if (!platform::findExisting(name.c_str(), existing)) {
            if (run.options.list) {
                // A preview only counts the name as taken.
                if (platform::claimName(name.c_str())) {
                    noteWritten(run, count, name, folded, " would be written. ");
                    return true;
                }
            } else {
                if (run.work == nullptr && !writeWorkFile(run, group)) return false;
                platform::PublishStatus status = platform::publishWorkFile(run.work, name.c_str());
                // A file that came after the folder was read is looked at
                // like the others.
                if (status != platform::PublishStatus::TargetExists) {
                    if (!publishGroup(run, name, status)) return false;
                    noteWritten(run, count, name, folded, " written. ");
                    return true;
                }
            }
        }
        run.nextNumber[key] = number + 1;
        lookAt(run, key, name, number);
        present = presentAmongKnown(run, key, group);
    }
    dropWorkFile(run);
    reportFinished(run, count, present, " already present. ");
    return true;
}

// Excel opens this many rows of a file, and files whose full path is at
// most this many characters long.
constexpr std::size_t EXCEL_ROWS = 1048576;
constexpr std::size_t EXCEL_PATH_CHARACTERS = 218;
// What a name adds to its folder pieces at most: underscores, the count,
// " (n)" and ".csv".
constexpr std::size_t NAME_ADDITIONS = 32;

std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return !isUtf8Continuation(static_cast<unsigned char>(c));
    }));
}

// One warning for the largest file past Excel's rows, one for the files
// whose full paths Excel cannot open; the run goes on as it would.
void warnOfExcelLimits(const std::deque<PreparedGroup> &groups, const std::string &shown,
                       std::size_t headers) {
    std::size_t first = 0, largestRows = 0, longPaths = 0;
    const std::size_t folderCharacters = characterCount(shown);
    std::string largest;
    for (const PreparedGroup &group : groups) {
        std::string name = candidateName(group.parts, 1);
        const std::size_t rows = group.end - first + headers;
        if (rows > largestRows) {
            largestRows = rows;
            largest = name;
        }
        if (folderCharacters + 1 + characterCount(name) > EXCEL_PATH_CHARACTERS) ++longPaths;
        first = group.end;
    }
    if (largestRows > EXCEL_ROWS) {
        std::string message = "Warning: " + shownName(largest) + " would hold ";
        appendDecimal(message, largestRows);
        message += " rows; Excel opens only the first 1,048,576.\n";
        warn(message);
    }
    if (longPaths > 0) {
        std::string message = "Warning: ";
        appendDecimal(message, longPaths);
        message += " files would have full paths longer than the 218 characters Excel opens; "
                   "choose a shorter /OUT folder, or fewer folders in the names with /DEPTH.\n";
        warn(message);
    }
}

bool failOutOfMemory(SplitRun &run) {
    dropWorkFile(run);
    return fail("not enough memory to write the output files.");
}

bool splitAll(SplitRun &run) {
    run.block.reset(platform::allocateBytes(WRITE_BLOCK_SIZE));
    if (!run.block) throw std::bad_alloc();
    // Excel's limits are told before the first file: when the listing could
    // pass them, every group is prepared first.
    const std::size_t headers = lineStore.headerLines().size();
    const std::string shown = platform::shownFolder(run.options.outputFolder.c_str());
    const bool rowsMayPass = lineStore.size() + headers > EXCEL_ROWS;
    const bool pathsMayPass =
        characterCount(shown) + 1 + run.prefix.size() + lineStore.longestPath() + NAME_ADDITIONS >
        EXCEL_PATH_CHARACTERS;
    GroupSource source(run.prefix, run.options, rowsMayPass || pathsMayPass);
    run.source = &source;
    try {
        if (rowsMayPass || pathsMayPass) warnOfExcelLimits(source.all(), shown, headers);
        std::size_t first = 0;
        for (PreparedGroup group; source.next(group); first = group.end) {
            if (!settleGroup(run, first, group)) return false;
        }
        // Done means on the disk, not only in the system's cache.
        if (run.filesWritten > 0 && !run.options.list &&
            !platform::makeDurable(run.options.outputFolder.c_str())) {
            return fail("the system could not confirm that the files written are on the disk; "
                        "check the disk, then run again.");
        }
        if (!quietMode) source.report(closingLine(run, shown));
    } catch (const std::bad_alloc &) {
        // Said while the reports before it can still come out.
        return failOutOfMemory(run);
    } catch (const OrderingInterrupted &) {
        dropWorkFile(run);
        return failInterrupted(run.written, run.files);
    }
    return true;
}

} // namespace

bool splitInput(const std::string &name, const RunOptions &options) {
    if (lineStore.size() == 0) return true;
    SplitRun run(options);
    run.prefix = outputPrefixOf(name);
    run.total = lineStore.size();
    if (startsWithDeviceName(run.prefix)) {
        return fail("output names would begin with " + shownName(run.prefix) +
                    ", which Windows keeps for a device; rename the csv file.");
    }
    try {
        return splitAll(run);
    } catch (const std::bad_alloc &) {
        return failOutOfMemory(run);
    }
}
