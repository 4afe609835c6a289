// What a run knows of the files already in the output folder that could
// hold a group: the numbered forms of each group's name ("NAME.csv",
// "NAME (2).csv", ...) found when the folder was read, the names looked at
// since, which of those may hold which group (by size, then by a hash of
// the content, then byte by byte), the empty files a power cut leaves, and
// the names this run wrote. A group is known by the hash of its first name,
// letter case aside (its key), so that a name in any letter case finds it.
//
// The writer asks it, for each group: is the group's file already here
// (present)? is an empty file of its names free to take (nextEmpty)? which
// numbers are left to try (firstNumber, passOver), and it tells it of each
// name it looked at (lookAt), claimed (claim) and wrote (wrote).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// A group's bytes as the folder's files are compared with them, each
// worked out only when needed.
class GroupContent {
  public:
    virtual ~GroupContent() = default;
    virtual std::uint64_t size() = 0;
    virtual std::uint64_t hash() = 0;                 // as ContentHash makes it
    virtual bool heldBy(const std::string &name) = 0; // exactly, byte by byte
};

// A set of 64-bit hashes in one block, by open addressing: the writer asks
// one for every name it tries, where a set of nodes costs a cache miss for
// each question and an allocation for each name.
class HashSet {
  public:
    bool contains(std::uint64_t value) const;
    void insert(std::uint64_t value);
    bool empty() const { return count_ == 0 && !holdsZero_; }

  private:
    std::size_t slotOf(std::uint64_t value) const;
    std::vector<std::uint64_t> slots_; // 0 marks a free slot: the value 0 is held apart
    std::size_t count_ = 0;
    bool holdsZero_ = false;
};

class PresentFiles {
  public:
    // Reads the folder that holds name, once: its names that look like
    // output names, by key and number.
    void readFolderOf(std::string_view name);
    // The file, among the key's names found in the folder or looked at
    // since, that holds exactly the group's bytes; it is the group's from
    // now on. Empty when there is none.
    std::string present(std::uint64_t key, GroupContent &group);
    // The next empty file under the key's names that is still empty, which
    // a group of the key may take (no group is empty, so it holds nobody's
    // lines); empty when there is none left.
    std::string nextEmpty(std::uint64_t key);
    bool anyEmpty() const { return !empties_.empty(); }

    // The first number of the key's names not yet looked at.
    std::size_t firstNumber(std::uint64_t key) const;
    // The number was looked at, or the name (its folded hash) was written by
    // this run: no group could find itself there.
    bool passOver(std::uint64_t key, std::size_t number, std::uint64_t folded) const;
    // The numbers up to this one are tried.
    void claim(std::uint64_t key, std::size_t number) { nextNumber_[key] = number + 1; }
    // Notes the file of the key's number, if there is one, as one a group
    // may find itself in.
    void lookAt(std::uint64_t key, const std::string &name, std::size_t number);
    // This run wrote (or would write) the name whose folded hash this is.
    void wrote(std::uint64_t folded) { writtenHere_.insert(folded); }

  private:
    // Files looked at, by their number among the forms of their name: they
    // are tried in number order, so a run again over the same listing finds
    // each group in the first it tries.
    using ByNumber = std::multimap<std::size_t, std::string>;

    std::uint64_t hashOfFile(const std::string &name);

    // Numbers of each key found in the folder when it was first read, with
    // the names as stored (several for one number, in a folder that tells
    // letter case apart), not yet looked at.
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::size_t, std::string>>> listed_;
    std::unordered_set<std::string> foldersRead_;
    std::string lastFolder_;
    // For each key whose numbers were looked at, the first not yet looked
    // at (a key without an entry starts at 1).
    std::unordered_map<std::uint64_t, std::size_t> nextNumber_;
    HashSet lookedAt_; // mixed(key, number)
    // Files looked at that no group has claimed yet, by mixed(key, size),
    // and once read whole, by mixed(that, content hash): however many files
    // of one name and size there are, each is read at most twice.
    std::unordered_map<std::uint64_t, ByNumber> bySize_;
    std::unordered_map<std::uint64_t, ByNumber> byContent_;
    std::unordered_set<std::uint64_t> hashedSizes_;
    // Empty files under a key's names, by number: what a power cut leaves
    // of a file whose bytes never reached the disk.
    std::unordered_map<std::uint64_t, ByNumber> empties_;
    // Hashes of the names this run wrote, letter case aside. No two groups
    // hold the same bytes (equal lines always fall in one group), so such a
    // file is never one a group could find present: it is passed over
    // without a look, and a fresh folder pays nothing for re-runs.
    HashSet writtenHere_;
    std::string hashBlock_; // what is read of a file to hash it, made on first need
};
