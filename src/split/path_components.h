// A line seen as a path: its distinct backslash-separated components, from
// which come the group key (where one output file ends and the next begins)
// and the naming components (the middle of the output file's name).
#pragma once

#include "input/line_store.h"

#include <cstddef>
#include <string_view>
#include <vector>

// The distinct, non-empty components of one line, as views into the line.
// They are held oldest first, in order of first appearance; entry(i) counts
// the other way: entry 0 is the newest (the component whose first appearance
// came last), entry n-1 the line's first component.
struct PathComponentList {
    std::vector<std::string_view> oldestFirst;

    std::string_view entry(std::size_t index) const {
        return oldestFirst[oldestFirst.size() - 1 - index];
    }
};

// Fills list from line; reusing one list avoids an allocation per line. In a
// double-byte code page (doubleByte not null) a second byte is never a
// separator.
void splitComponents(std::string_view line, char separator, PathComponentList &list,
                     const CodePage *doubleByte = nullptr);
PathComponentList splitComponents(std::string_view line, char separator,
                                  const CodePage *doubleByte = nullptr);

std::size_t componentCount(const PathComponentList &list);

// Entry 1. A line with fewer than two components has the empty key, which
// no real component equals.
std::string_view groupKeyOf(const PathComponentList &list);

// Entries n-2 down to 1: oldestFirst without its first (the line's first
// component) and its last (the newest), in order of first appearance.
std::vector<std::string_view> namingComponents(const PathComponentList &list);

// Where groups end, found line by line in the store's order: a group ends
// where the group key changes.
class GroupBoundary {
  public:
    explicit GroupBoundary(const CodePage *doubleByte) : doubleByte_(doubleByte) {}
    // Takes the path of the next line; true when a group ends before it.
    bool endsBefore(std::string_view path);

  private:
    const CodePage *doubleByte_;
    PathComponentList list_;
    std::string_view previousKey_;
    bool first_ = true;
};

// Where each group of an ordered store ends: the index one past its last
// line, ascending.
std::vector<std::size_t> groupEndsOf(const LineStore &store);
