// Shared between the platform sources only.
#pragma once

#include "platform/platform.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// Set by the platform's interruption handler (a signal handler or a console
// control handler on its own thread), read by interrupted().
extern std::atomic<bool> interruptRequested;
static_assert(std::atomic<bool>::is_always_lock_free);

// How lately a file must have been written for its stamp to be doubted:
// FAT keeps times in steps of two seconds; finer times still move with the
// clock's tick, or later than the write on network shares.
constexpr std::int64_t STAMP_STEP_MS = 2000;
constexpr std::int64_t FINE_STAMP_STEP_MS = 100;
// The doubt left for a file last written at the time given, now being now
// (both in stamp units).
std::int64_t doubtMs(std::int64_t written, std::int64_t now);

// The standard streams as each platform writes them, at once; and a clock
// in milliseconds that never goes back.
void writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);
std::uint64_t monotonicMilliseconds();

// Calls add with the name of every entry of folder ("" for the current one,
// otherwise ending in a separator).
void listFolder(const std::string &folder, const std::function<void(std::string_view)> &add);

// The names present in each folder the tool writes to, by a hash of their
// folded form (hundreds of thousands of names: the folded text itself would
// double the index). Two names that share a hash would count as one name,
// which can only make the tool choose the next number. Each folder is read
// once, on first use; afterwards the tool's own files keep the index
// current, so that asking whether a name is free costs no call to the file
// system (on a network share, a round trip), and no group a scan. The file
// system stays the judge: creating and renaming never replace a file.
class FolderIndex {
  public:
    // The stored name that equals path's name, letter case aside (the
    // name itself first); or null. It stays valid until a name of its
    // folder is claimed or released.
    const std::string *find(std::string_view path);
    // Claims the name; false when it is taken already.
    bool claim(std::string_view path);
    void release(std::string_view path);
    // Every name known in folder.
    void forEach(std::string_view folder, const std::function<void(std::string_view)> &visit);
    // The folder part of path, with its separator ("" for none).
    static std::string folderOf(std::string_view path);

  private:
    // One folder's names by key (their folded hash), in a flat table: the
    // writer asks about every name it tries, and claims and releases a few
    // for every file. A case-sensitive file system may hold several names
    // that are one name to Windows: each is kept under the same key.
    class Names {
      public:
        // The stored name equal to name, else the first stored under key;
        // null when the key has none.
        const std::string *find(std::uint64_t key, std::string_view name) const;
        bool contains(std::uint64_t key) const;
        void add(std::uint64_t key, std::string_view name);
        // Removes what find(key, name) gives.
        void remove(std::uint64_t key, std::string_view name);
        // Every name, in the order added.
        void forEach(const std::function<void(std::string_view)> &visit) const;

      private:
        struct Entry {
            std::uint64_t key;
            std::string name;
            bool live;
        };
        // A slot: the entry's index + 1 in its low half and the key's top
        // half in its top half (a key that differs there is passed over
        // without a look at the entry), EMPTY or REMOVED.
        static constexpr std::uint64_t EMPTY = 0, REMOVED = 0xFFFFFFFF;
        static std::uint64_t slotFor(std::uint64_t key, std::size_t entry) {
            return (key & 0xFFFFFFFF00000000ULL) | (entry + 1);
        }
        // Of a slot that holds an entry: whether its key may be key.
        static bool mayHold(std::uint64_t slot, std::uint64_t key) {
            return ((slot ^ key) & 0xFFFFFFFF00000000ULL) == 0;
        }
        // The slot that holds what find gives, or null.
        std::uint64_t *slotOf(std::uint64_t key, std::string_view name);
        std::size_t firstSlot(std::uint64_t key) const;
        // Puts the live entries back in order and the slots anew.
        void rebuild();
        std::vector<Entry> entries_; // in the order added, removed ones among them
        std::vector<std::uint64_t> slots_;
        int shift_ = 64;                  // 64 minus the bits of a slot number
        std::size_t live_ = 0, used_ = 0; // live entries; slots not EMPTY
    };
    Names &namesIn(std::string_view folder);
    std::unordered_map<std::string, Names> folders_;
    std::pair<const std::string, Names> *last_ = nullptr;
};

FolderIndex &folderIndex();

// What each system does for the seam's file operations. The public
// functions in platform_common.cpp wrap them: they inject the test faults
// and keep the folder index, once for both systems.
namespace os {

bool ownConsole();
void waitForEnter();

// A file stamp's times count these units in a millisecond.
extern const std::int64_t STAMP_UNITS_PER_MS;
void sleepMs(std::uint64_t milliseconds);

// The name as the folder index keeps it.
std::string indexName(const char *name);

OpenStatus openTest(const char *name);
ReadStatus readBytes(InputFile *input, std::uint64_t offset, char *destination,
                     std::size_t capacity, std::size_t &count);
bool stampInput(InputFile *input, FileStamp &stamp);
// Describes the file that the index knows as stored in the name's folder;
// false when it is gone.
bool describeExisting(const char *name, const std::string &indexName, const std::string &stored,
                      ExistingFile &found);

// The open working file as each system holds it. The operations on names
// get them as given and as indexName() made them.
struct WorkHandle;
CreateStatus createWorkFile(const char *name, const std::string &indexName, WorkHandle *&handle);
bool writeAll(WorkHandle *handle, const char *data, std::size_t size);
#ifdef NORVEX_FAULTS
// Plays another program that takes the working file (the work-taken test
// fault); Done when publishing is to go on and find out by itself.
PublishStatus playWorkTaken(WorkHandle *handle);
#endif
struct Published {
    PublishStatus status;
    bool workNameGone = false; // Done, and the working file's own name removed
};
Published publishWorkFile(WorkHandle *handle, const char *to, const std::string &indexName);
// Closes the handle and frees it; false when the close failed.
bool closeWorkFile(WorkHandle *handle);
// Closes the handle and frees it, leaving the file under the working file's
// name when stored says all was written; true when it is there, complete.
// Otherwise nothing of it is left.
bool keepWorkFile(WorkHandle *handle, bool stored);
// Closes the handle, frees it and removes the file if its name still leads
// to it; true when it was removed.
bool discardWorkFile(WorkHandle *handle);
bool removeFile(const char *name);
bool makeDurable(const char *folder);
FolderStatus makeFolders(const char *path, std::vector<std::string> &made);
LockStatus lockFolder(const char *folder, std::string &why);

} // namespace os
} // namespace platform
