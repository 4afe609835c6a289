/*
 * Indexes the output folder's existing CSV files by the hash of their group's first name and by
 * number, and matches a group's bytes against them. Listed names are looked at only when their key
 * is first asked for. Files are compared by size, then by content hash, then byte by byte, and a
 * file that matches leaves every index. HashSet, an open-addressing set of 64-bit values, holds
 * the looked-at and written-name checks that passOver answers.
 */
#include "split/present_files.h"

#include "platform/platform.h"
#include "split/group_bytes.h"
#include "text/text.h"
#include "text/unicode.h"

#include <algorithm>
#include <charconv>

// Multiplying spreads the value's bits; the bits from 32 upward pick the slot, masked by the slot
// count, which is always a power of two (64, then doubled).
std::size_t HashSet::slotOf(std::uint64_t value) const {
    // The values are hashes, but of names alike: their top bits mixed.
    return static_cast<std::size_t>((value * 0x9E3779B97F4A7C15ULL) >> 32) & (slots_.size() - 1);
}

bool HashSet::contains(std::uint64_t value) const {
    if (value == 0) return holdsZero_;
    // An empty table has no slot to probe, and the mask of a zero size would wrap.
    if (slots_.empty()) return false;
    // Linear probing: the table is never more than half full, so a free slot always ends the
    // search.
    for (std::size_t at = slotOf(value);; at = (at + 1) & (slots_.size() - 1)) {
        if (slots_[at] == value) return true;
        if (slots_[at] == 0) return false;
    }
}

void HashSet::insert(std::uint64_t value) {
    if (value == 0) {
        holdsZero_ = true;
        return;
    }
    // At most half full, so that a search ends soon at a free slot.
    if (2 * (count_ + 1) > slots_.size()) {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(64, 2 * old.size()), 0);
        count_ = 0;
        for (std::uint64_t kept : old)
            if (kept != 0) insert(kept);
    }
    std::size_t at = slotOf(value);
    // A value met on the probe path is a duplicate and is not counted twice.
    for (; slots_[at] != 0; at = (at + 1) & (slots_.size() - 1))
        if (slots_[at] == value) return;
    slots_[at] = value;
    ++count_;
}

void PresentFiles::readFolderOf(std::string_view name) {
    std::size_t end = name.size();
    // folder keeps its trailing separator, so path + name below forms a full name; a name without
    // a separator gives an empty folder.
    while (end > 0 && name[end - 1] != '\\' && name[end - 1] != '/')
        --end;
    std::string_view folder = name.substr(0, end);
    // Nearly every group asks for the folder the one before it asked for.
    if (!foldersRead_.empty() && folder == lastFolder_) return;
    lastFolder_ = folder;
    if (!foldersRead_.emplace(folder).second) return;
    std::string path(folder);
    // "STEM.csv" and "STEM (n).csv", letter case aside.
    platform::forEachName(path.c_str(), [&](std::string_view found) {
        if (found.size() < 4 || foldAsciiCase(found.substr(found.size() - 4)) != ".csv") return;
        std::string_view stem = found.substr(0, found.size() - 4);
        std::size_t number = 1;
        // Only a final " (n)" with one to nine digits, no leading zero and n of at least 2 counts
        // as a number. "X (1).csv", "X (01).csv" and "X (x).csv" stay number 1 of their whole
        // stem.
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
        // The key hashes the folder, the stem and a fresh ".csv", so "P_A_1 (3).csv" and
        // "P_A_1.CSV" both file under the key of P_A_1.csv; the name kept is the one as stored.
        listed_[foldedNameHash(path + std::string(stem) + ".csv")].emplace_back(
            number, path + std::string(found));
    });
}

void PresentFiles::lookAt(std::uint64_t key, const std::string &name, std::size_t number) {
    platform::ExistingFile existing;
    // A name that is not there is not marked as looked at, so its number stays open to passOver.
    if (!platform::findExisting(name.c_str(), existing)) return;
    lookedAt_.insert(mixed(key, number));
    // A non-regular entry still marks its number as looked at, but it is never offered to a group.
    if (!existing.regular) return;
    if (existing.size == 0)
        empties_[key].emplace(number, existing.name);
    else
        bySize_[mixed(key, existing.size)].emplace(number, existing.name);
}

std::uint64_t PresentFiles::hashOfFile(const std::string &name) {
    // The buffer is sized once and then reused; a file that cannot be opened hashes as no bytes.
    hashBlock_.resize(WRITE_BLOCK_SIZE);
    ContentHash content;
    if (platform::InputFile *input = platform::openInput(name.c_str())) {
        std::size_t got = 0;
        for (std::uint64_t at = 0;
             platform::readBytes(input, at, hashBlock_.data(), hashBlock_.size(), got) ==
             platform::ReadStatus::Data;
             at += got)
            content.add(hashBlock_.data(), got);
        platform::closeInput(input);
    }
    return content.value();
}

std::string PresentFiles::present(std::uint64_t key, GroupContent &group) {
    // The key's listed names are looked at on its first request only, then dropped from listed_.
    if (auto listed = listed_.find(key); listed != listed_.end()) {
        for (const auto &[number, stored] : listed->second)
            lookAt(key, stored, number);
        listed_.erase(listed);
    }
    // With nothing to compare, neither the group's size nor its hash is worked out.
    if (bySize_.empty() && byContent_.empty()) return {};
    const std::uint64_t sizeKey = mixed(key, group.size());
    std::string found;
    if (auto sized = bySize_.find(sizeKey); sized != bySize_.end()) {
        ByNumber &unread = sized->second;
        // Candidates of this key and size are tried in number order. Each mismatch is hashed and
        // moved to byContent_, and hashedSizes_ notes that this size now has hashed files. Files
        // left after a match stay for later groups. With files 1, 3 and 7 of one size and a group
        // matching 3, file 1 is read and hashed, then file 3 matches.
        while (!unread.empty() && found.empty()) {
            auto [number, name] = std::move(*unread.begin());
            unread.erase(unread.begin());
            if (group.heldBy(name)) {
                found = std::move(name);
            } else {
                byContent_[mixed(sizeKey, hashOfFile(name))].emplace(number, std::move(name));
                hashedSizes_.insert(sizeKey);
            }
        }
        if (unread.empty()) bySize_.erase(sized);
        if (!found.empty()) return found;
    }
    // Without hashed files of this size, group.hash() is never computed.
    if (hashedSizes_.count(sizeKey) == 0) return {};
    auto same = byContent_.find(mixed(sizeKey, group.hash()));
    if (same == byContent_.end()) return {};
    // Equal hashes are confirmed byte by byte; the match leaves the index, so no other group can
    // take it.
    for (auto it = same->second.begin(); it != same->second.end(); ++it) {
        if (group.heldBy(it->second)) {
            found = std::move(it->second);
            same->second.erase(it);
            if (same->second.empty()) byContent_.erase(same);
            return found;
        }
    }
    return {};
}

std::string PresentFiles::nextEmpty(std::uint64_t key) {
    auto empties = empties_.find(key);
    if (empties == empties_.end()) return {};
    std::string name;
    while (!empties->second.empty() && name.empty()) {
        std::string candidate = std::move(empties->second.begin()->second);
        empties->second.erase(empties->second.begin());
        platform::ExistingFile existing;
        // The entry is taken only if findExisting still reports a regular, zero-size file under
        // the very same name. Stale entries are discarded and the next number is tried.
        bool stillEmpty = platform::findExisting(candidate.c_str(), existing) && existing.regular &&
                          existing.size == 0 && existing.name == candidate;
        if (stillEmpty) name = std::move(candidate);
    }
    if (empties->second.empty()) empties_.erase(empties);
    return name;
}

std::size_t PresentFiles::firstNumber(std::uint64_t key) const {
    auto next = nextNumber_.find(key);
    return next == nextNumber_.end() ? 1 : next->second;
}

bool PresentFiles::passOver(std::uint64_t key, std::size_t number, std::uint64_t folded) const {
    // The looked-at set is probed only once it holds something.
    return (!lookedAt_.empty() && lookedAt_.contains(mixed(key, number))) ||
           writtenHere_.contains(folded);
}
