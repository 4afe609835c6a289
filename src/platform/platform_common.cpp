// The part of the platform seam that is alike everywhere: the file
// operations' test faults and the folder index, around each system's
// primitives (as SQLite's os.c wraps os_unix.c and os_win.c); reports
// gathered into batches; memory for the large buffers; the interruption flag
// that each system's handler sets.
#include "platform/platform.h"

#include "platform/faults.h"
#include "platform/platform_common.h"
#include "platform/report_batch.h"

#include <cstdlib>

namespace platform {

// pauseMs and interruptionPending read it directly; interrupted() also sets it for the interrupt
// fault. Nothing in this file clears it.
std::atomic<bool> interruptRequested{false};

namespace {

ReportBatch &reports() {
    // Built on first use, it hands finished batches to writeStandardOutput and times them with
    // monotonicMilliseconds.
    static ReportBatch batch(writeStandardOutput, monotonicMilliseconds);
    return batch;
}

} // namespace

void writeOutput(std::string_view text) { reports().add(text); }

void writeError(std::string_view text) {
    // Held output goes first, so an error never shows up ahead of reports written before it.
    reports().flush();
    writeStandardError(text);
}

void flushOutput() { reports().flush(); }

char *allocateBytes(std::size_t size) {
    // An injected failure looks exactly like a failed malloc to the caller.
    if (injectFault(Fault::Allocate)) return nullptr;
    return static_cast<char *>(std::malloc(size));
}

void releaseBytes(char *bytes) { std::free(bytes); }

namespace {

std::uint64_t keyOf(std::string_view name) { return foldedNameHash(name); }

// Looked for from the end, a byte at a time: a name is short beside its
// folder, and every name the writer tries comes here.
std::size_t nameStart(std::string_view path) {
    // For "a\b/c.txt" the start is 4: name "c.txt", folder "a\b/". A bare "x.txt" gives 0 and the
    // folder "", and a path ending in a separator gives an empty name.
    std::size_t start = path.size();
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\')
        --start;
    return start;
}

} // namespace

// Keeps the top bits of the product: shift_ 58 leaves 6 bits for 64 slots, and each doubling of
// the table lowers it by one.
std::size_t FolderIndex::Names::firstSlot(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
}

const std::string *FolderIndex::Names::find(std::uint64_t key, std::string_view name) const {
    // The same search as for a removal, which changes nothing.
    const std::uint64_t *slot = const_cast<Names *>(this)->slotOf(key, name);
    // A slot's low 32 bits hold its entry's index plus one.
    return slot == nullptr ? nullptr : &entries_[(*slot & 0xFFFFFFFF) - 1].name;
}

// Linear probing up to an EMPTY slot. It skips REMOVED slots, returns the slot whose name matches
// exactly, and otherwise returns the first slot holding the same key under another spelling. That
// is how find reports a name as stored. The loop ends because add keeps at least half the slots
// EMPTY.
std::uint64_t *FolderIndex::Names::slotOf(std::uint64_t key, std::string_view name) {
    if (slots_.empty()) return nullptr;
    std::uint64_t *first = nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = firstSlot(key);; at = (at + 1) & mask) {
        std::uint64_t &slot = slots_[at];
        if (slot == EMPTY) return first;
        if (slot == REMOVED || !mayHold(slot, key)) continue;
        const Entry &entry = entries_[(slot & 0xFFFFFFFF) - 1];
        if (entry.key != key) continue;
        if (entry.name == name) return &slot;
        if (first == nullptr) first = &slot;
    }
}

// Compares keys only: any stored name with this key counts.
bool FolderIndex::Names::contains(std::uint64_t key) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = firstSlot(key);; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (slot == EMPTY) return false;
        if (slot != REMOVED && mayHold(slot, key) && entries_[(slot & 0xFFFFFFFF) - 1].key == key)
            return true;
    }
}

// The first add on an empty table also rebuilds it, giving 64 slots. used_ counts non-EMPTY slots,
// tombstones included, and live_ counts live entries. Duplicates are not checked here; claim
// checks contains first.
void FolderIndex::Names::add(std::uint64_t key, std::string_view name) {
    // At most half the slots taken, the removed ones counted.
    if (2 * (used_ + 1) > slots_.size()) rebuild();
    entries_.push_back({key, std::string(name), true});
    ++live_;
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = firstSlot(key);
    while (slots_[at] != EMPTY && slots_[at] != REMOVED)
        at = (at + 1) & mask;
    // Reusing a tombstone leaves the count of non-EMPTY slots as it was.
    if (slots_[at] == EMPTY) ++used_;
    slots_[at] = slotFor(key, entries_.size() - 1);
}

// The entry stays in entries_ as dead until the next rebuild. Its name is cleared to free memory,
// and the slot becomes REMOVED rather than EMPTY so that probe chains running through it stay
// intact.
void FolderIndex::Names::remove(std::uint64_t key, std::string_view name) {
    std::uint64_t *slot = slotOf(key, name);
    if (slot == nullptr) return;
    Entry &entry = entries_[(*slot & 0xFFFFFFFF) - 1];
    entry.live = false;
    entry.name = {};
    *slot = REMOVED;
    --live_;
}

// Visits live names in insertion order: the folder's listing first, then the names claimed since.
void FolderIndex::Names::forEach(const std::function<void(std::string_view)> &visit) const {
    for (const Entry &entry : entries_) {
        if (entry.live) visit(entry.name);
    }
}

// Dropping dead entries renumbers them, so all slots are refilled from scratch and tombstones
// vanish. The size is the smallest power of two from 64 up that is at least 4*(live_+1). For
// example, 40 live names need 164, which gives 256 slots and a shift_ of 56.
void FolderIndex::Names::rebuild() {
    std::erase_if(entries_, [](const Entry &entry) { return !entry.live; });
    std::size_t size = 64;
    shift_ = 58;
    while (size < 4 * (live_ + 1)) {
        size *= 2;
        --shift_;
    }
    slots_.assign(size, EMPTY);
    used_ = live_;
    const std::size_t mask = size - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        std::size_t at = firstSlot(entries_[k].key);
        while (slots_[at] != EMPTY)
            at = (at + 1) & mask;
        slots_[at] = slotFor(entries_[k].key, k);
    }
}

const std::string *FolderIndex::find(std::string_view path) {
    std::size_t start = nameStart(path);
    std::string_view name = path.substr(start);
    return namesIn(path.substr(0, start)).find(keyOf(name), name);
}

// Refused when any name with the same key is already known, so a claim never adds a second
// spelling.
bool FolderIndex::claim(std::string_view path) {
    std::size_t start = nameStart(path);
    std::string_view name = path.substr(start);
    Names &names = namesIn(path.substr(0, start));
    const std::uint64_t key = keyOf(name);
    if (names.contains(key)) return false;
    names.add(key, name);
    return true;
}

void FolderIndex::release(std::string_view path) {
    std::size_t start = nameStart(path);
    std::string_view name = path.substr(start);
    namesIn(path.substr(0, start)).remove(keyOf(name), name);
}

void FolderIndex::forEach(std::string_view folder,
                          const std::function<void(std::string_view)> &visit) {
    namesIn(folder).forEach(visit);
}

// The folder part keeps its trailing separator, as namesIn expects.
std::string FolderIndex::folderOf(std::string_view path) {
    return std::string(path.substr(0, nameStart(path)));
}

FolderIndex::Names &FolderIndex::namesIn(std::string_view folder) {
    // Nearly every call is for the current folder, again and again.
    if (last_ != nullptr && folder == last_->first) return last_->second;
    auto [entry, fresh] = folders_.try_emplace(std::string(folder));
    last_ = &*entry;
    if (fresh) {
        Names &names = entry->second;
        // A folder is listed from the system only the first time it is asked about. After that,
        // only this run's claims and releases change what it holds.
        listFolder(entry->first, [&](std::string_view name) { names.add(keyOf(name), name); });
    }
    return entry->second;
}

FolderIndex &folderIndex() {
    static FolderIndex index;
    return index;
}

OpenStatus openTest(const char *name) {
    // Each fault is checked before the system call, so an injected failure never touches the file
    // system.
    if (injectFault(Fault::OpenDenied)) return OpenStatus::Denied;
    return os::openTest(name);
}

ReadStatus readBytes(InputFile *input, std::uint64_t offset, char *destination,
                     std::size_t capacity, std::size_t &count) {
    // Zeroed first, so an injected Error also reports no bytes.
    count = 0;
    if (injectFault(Fault::Read)) return ReadStatus::Error;
    return os::readBytes(input, offset, destination, capacity, count);
}

bool stampInput(InputFile *input, FileStamp &stamp) {
    if (!os::stampInput(input, stamp)) return false;
    // Rounds both times down to a whole step. doubtMs then reads such a time as coarse whenever
    // the step is a whole number of seconds.
    if (injectFault(Fault::CoarseStamps)) {
        const std::int64_t step = STAMP_STEP_MS * os::STAMP_UNITS_PER_MS;
        stamp.written -= stamp.written % step;
        stamp.changed -= stamp.changed % step;
    }
    // One unit added is enough, since FileStamp compares all three fields.
    if (injectFault(Fault::Changed)) ++stamp.changed;
    return true;
}

// A time on an exact second is taken as coming from a coarse file system, and any other time as
// fine. With a step of 2000 ms, a file written 500 ms ago gives 1500, and one written 2000 ms or
// more ago gives 0.
std::int64_t doubtMs(std::int64_t written, std::int64_t now) {
    const std::int64_t unitsPerSecond = 1000 * os::STAMP_UNITS_PER_MS;
    std::int64_t step = written % unitsPerSecond == 0 ? STAMP_STEP_MS : FINE_STAMP_STEP_MS;
    std::int64_t sinceMs = (now - written) / os::STAMP_UNITS_PER_MS;
    // A time in the future (another machine's clock) is doubted in full.
    if (sinceMs < 0) return step;
    return sinceMs >= step ? 0 : step - sinceMs;
}

void pauseMs(std::int64_t milliseconds) {
    const std::uint64_t end = monotonicMilliseconds() + static_cast<std::uint64_t>(milliseconds);
    // The flag itself: a look through interrupted() would count as a safe
    // point of the run's.
    for (std::uint64_t now = monotonicMilliseconds(); now < end && !interruptRequested;
         now = monotonicMilliseconds())
        os::sleepMs(std::min<std::uint64_t>(end - now, 20));
}

bool findExisting(const char *name, ExistingFile &found) {
    // A name the index does not know is free: no call to the file system.
    std::string path = os::indexName(name);
    const std::string *stored = folderIndex().find(path);
    // The unseen fault answers as a miss only after the index has found the name.
    if (stored == nullptr || injectFault(Fault::Unseen)) return false;
    if (os::describeExisting(name, path, *stored, found)) return true;
    // Releasing the stale entry makes later lookups treat the name as free.
    folderIndex().release(path); // gone since the folder was read
    return false;
}

bool claimName(const char *name) { return folderIndex().claim(os::indexName(name)); }

void forEachName(const char *folder, const std::function<void(std::string_view)> &visit) {
    folderIndex().forEach(os::indexName(folder), visit);
}

struct WorkFile {
    os::WorkHandle *handle;
    std::string indexName;
    // Sticky: after one write fails, later writes skip the system and closing reports the file as
    // not stored.
    bool failed = false;
};

CreateStatus createWorkFile(const char *name, WorkFile *&file) {
    file = nullptr;
    if (injectFault(Fault::Create)) return CreateStatus::Failed;
    std::string path = os::indexName(name);
    // Judged from the index alone: a name known in any spelling is Exists without a system call.
    if (folderIndex().find(path) != nullptr) return CreateStatus::Exists;
    os::WorkHandle *handle = nullptr;
    CreateStatus status = os::createWorkFile(name, path, handle);
    if (status != CreateStatus::Created) return status;
    // Recorded so that later lookups and claims in this run see the new file.
    folderIndex().claim(path);
    file = new WorkFile{handle, std::move(path)};
    return CreateStatus::Created;
}

bool writeWorkFile(WorkFile *file, const char *data, std::size_t size) {
    if (injectFault(Fault::Write)) file->failed = true;
    if (!file->failed && !os::writeAll(file->handle, data, size)) file->failed = true;
    return !file->failed;
}

PublishStatus publishWorkFile(WorkFile *file, const char *to) {
    // The faults are checked in this order, and an earlier one that fires returns early. The later
    // counters therefore count only calls that got past the earlier faults.
    if (injectFault(Fault::RenameExists)) return PublishStatus::TargetExists;
    if (injectFault(Fault::RenameFails)) return PublishStatus::Failed;
    if (injectFault(Fault::RenameRefused)) return PublishStatus::NameRefused;
#ifdef NORVEX_FAULTS
    if (injectFault(Fault::WorkTaken)) {
        PublishStatus played = os::playWorkTaken(file->handle);
        if (played != PublishStatus::Done) return played;
    }
#endif
    std::string target = os::indexName(to);
    // Claimed before the rename, so a name the index knows never reaches the system.
    if (!folderIndex().claim(target)) return PublishStatus::TargetExists;
    os::Published published = os::publishWorkFile(file->handle, to, target);
    switch (published.status) {
    case PublishStatus::Done:
        // The working name is released only when the system reports it gone.
        if (published.workNameGone) folderIndex().release(file->indexName);
        break;
    case PublishStatus::TargetExists: break; // someone made the name meanwhile: it stays claimed
    default: folderIndex().release(target); break;
    }
    return published.status;
}

bool closeWorkFile(WorkFile *file) {
    bool stored = !file->failed;
    // The close always happens, even after a failed write or an injected Close fault.
    if (!os::closeWorkFile(file->handle)) stored = false;
    if (injectFault(Fault::Close)) stored = false;
    delete file;
    return stored;
}

bool keepWorkFile(WorkFile *file) {
    bool stored = !file->failed;
    if (injectFault(Fault::Close)) stored = false;
    // Passing stored lets the system side drop a file whose data was not all written.
    bool kept = os::keepWorkFile(file->handle, stored);
    // When nothing is left on disk, the working name becomes free again.
    if (!kept) folderIndex().release(file->indexName);
    delete file;
    return kept;
}

void discardWorkFile(WorkFile *file) {
    // The name is released only when the file was actually removed.
    if (os::discardWorkFile(file->handle)) folderIndex().release(file->indexName);
    delete file;
}

FolderStatus makeFolders(const char *path, std::vector<std::string> &made) {
    if (injectFault(Fault::MakeFolder)) return FolderStatus::Failed;
    return os::makeFolders(path, made);
}

LockStatus lockFolder(const char *folder, std::string &why) {
    if (injectFault(Fault::LockBusy)) return LockStatus::Busy;
    return os::lockFolder(folder, why);
}

bool removeFile(const char *name) {
    // The index is updated only after the system has removed the file.
    if (injectFault(Fault::Remove) || !os::removeFile(name)) return false;
    folderIndex().release(os::indexName(name));
    return true;
}

bool makeDurable(const char *folder) {
    if (injectFault(Fault::Flush)) return false;
    return os::makeDurable(folder);
}

bool ownConsole() { return injectFault(Fault::OwnConsole) || os::ownConsole(); }

void waitForEnter() {
    // Held output is shown before the program blocks waiting on the console.
    flushOutput();
    os::waitForEnter();
}

bool interruptionPending() { return interruptRequested; }

bool interrupted() {
    // The fault sets the real flag, so it stays set and later looks, including pauseMs and
    // interruptionPending, see it too.
    if (injectFault(Fault::Interrupt)) interruptRequested = true;
    return interruptRequested;
}

} // namespace platform
