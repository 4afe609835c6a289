// Writing the groups, one after another, in the order the group source
// hands them over. A map of this file:
//
//   splitInput      checks the prefix and runs splitAll.
//   splitAll        tells Excel's limits first when the listing could pass
//                   them (warnOfExcelLimits), settles every group, makes the
//                   files durable, and writes the closing line.
//   settleGroup     the heart: finds the group's file among the files
//                   already there (present_files.h), else takes an empty
//                   file of its names (takeEmptyName), else the first free
//                   number; a preview only claims the name.
//   writeWorkFile   the group's bytes (group_bytes.h) into the working file;
//   publishGroup    gives it its name, or says why not.
//   noteWritten,
//   reportFinished  the count and the "written" or "already present" report.
//
// Interruptions and failures leave every line in a finished file, in the
// working file, or not yet written.
#include "split/group_writer.h"

#include "base/process_state.h"
#include "base/report.h"
#include "input/line_store.h"
#include "platform/platform.h"
#include "split/group_bytes.h"
#include "split/group_source.h"
#include "split/output_name.h"
#include "split/present_files.h"
#include "text/text.h"
#include "text/unicode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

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

    PresentFiles present; // what the run knows of the files already in the folder
};

char *comparisonBlock(SplitRun &run) {
    if (!run.compared) run.compared.reset(platform::allocateBytes(WRITE_BLOCK_SIZE));
    if (!run.compared) throw std::bad_alloc();
    return run.compared.get();
}

// What a group's bytes are, worked out only when needed.
class GroupBytes : public GroupContent {
  public:
    GroupBytes(SplitRun &run, std::size_t first, const PreparedGroup &prepared)
        : run_(run), first_(first), end_(prepared.end), prepared_(prepared) {}
    std::size_t first() const { return first_; }
    std::size_t end() const { return end_; }
    std::uint64_t size() override {
        if (!sized_) {
            size_ = prepared_.bytes ? prepared_.byteCount : groupSize(lineStore, first_, end_);
        }
        sized_ = true;
        return size_;
    }
    std::uint64_t hash() override {
        if (!hashed_) {
            ContentHash content;
            make([&](const char *bytes, std::size_t size) {
                content.add(bytes, size);
                return true;
            });
            hash_ = content.value();
        }
        hashed_ = true;
        return hash_;
    }
    bool heldBy(const std::string &name) override;
    // The group's bytes for sink, a block at a time: made ahead, or now.
    bool make(const BlockSink &sink) {
        if (prepared_.bytes) return sink(prepared_.bytes, prepared_.byteCount);
        return makeGroupBytes(lineStore, run_.block.get(), first_, end_, run_.source->readyEnd(),
                              sink);
    }

  private:
    SplitRun &run_;
    std::size_t first_, end_;
    const PreparedGroup &prepared_;
    bool sized_ = false, hashed_ = false;
    std::uint64_t size_ = 0, hash_ = 0;
};

// The file holds exactly the bytes the group would be written as.
bool GroupBytes::heldBy(const std::string &name) {
    char *stored = comparisonBlock(run_);
    platform::InputFile *input = platform::openInput(name.c_str());
    if (input == nullptr) return false;
    std::uint64_t at = 0;
    bool same = make([&](const char *bytes, std::size_t size) {
        std::size_t have = 0;
        while (have < size) {
            std::size_t got = 0;
            if (platform::readBytes(input, at, stored + have, size - have, got) !=
                platform::ReadStatus::Data)
                return false;
            have += got;
            at += got;
        }
        return std::memcmp(stored, bytes, size) == 0;
    });
    // Nothing more: a file that grew since it was measured is another file.
    std::size_t more = 0;
    if (same) same = platform::readBytes(input, at, stored, 1, more) == platform::ReadStatus::End;
    platform::closeInput(input);
    return same;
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
    bool stored = group.make([&](const char *bytes, std::size_t size) {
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
    run.present.wrote(folded);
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

// Writes the group under the name of an empty file of its key, if there is
// one that is still empty; settled tells whether it did. False after a
// failure message.
bool takeEmptyName(SplitRun &run, std::uint64_t key, GroupBytes &group, bool &settled) {
    for (std::string name; !settled && !(name = run.present.nextEmpty(key)).empty();) {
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
    run.present.readFolderOf(firstName);
    GroupBytes group(run, first, prepared);
    std::string present = run.present.present(key, group);
    if (present.empty() && run.present.anyEmpty()) {
        bool settled = false;
        if (!takeEmptyName(run, key, group, settled)) return false;
        if (settled) return true;
    }
    const std::size_t firstNumber = run.present.firstNumber(key);
    for (std::size_t number = firstNumber; present.empty(); ++number) {
        // However many names are taken, Ctrl-C still stops the search.
        if (number > firstNumber && platform::interrupted()) {
            dropWorkFile(run);
            return failInterrupted(run.written, run.files);
        }
        std::string name = nameFor(number);
        const std::uint64_t folded = number == 1 ? key : foldedNameHash(name);
        if (run.present.passOver(key, number, folded)) continue;
        // Numbers are remembered from the first that is not the name
        // itself: most names are taken once, and need no entry.
        if (number > 1) run.present.claim(key, number);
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
        run.present.claim(key, number);
        run.present.lookAt(key, name, number);
        present = run.present.present(key, group);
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
