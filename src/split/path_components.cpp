/*
 * Splits a line at a separator into its distinct non-empty components, kept in order of first
 * appearance, and derives from them the group key (the second-newest component) and the naming
 * components (all but the first and the newest). GroupBoundary reuses one list across lines and
 * compares each line's key with the one before it. groupEndsOf runs it over a whole store in
 * order.
 */
#include "split/path_components.h"

#include "text/text.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace {

// Beyond this many components a hash set replaces the linear duplicate scan.
constexpr std::size_t LINEAR_SCAN_LIMIT = 16;

// The duplicate check of the line being split, once it has many components.
std::unordered_set<std::string_view> &seenComponents() {
    // Lines are split on more than one thread.
    thread_local std::unordered_set<std::string_view> seen;
    return seen;
}

// Below the limit a scan of the list answers. At the limit and beyond, the set is filled once from
// the list and then takes every later new piece too, so it always matches the list. Its views
// point into the current line, which is why splitComponents drops it before each split.
bool alreadySeen(const PathComponentList &list, std::string_view piece) {
    const std::vector<std::string_view> &components = list.oldestFirst;
    if (components.size() < LINEAR_SCAN_LIMIT) {
        return std::find(components.begin(), components.end(), piece) != components.end();
    }
    std::unordered_set<std::string_view> &seen = seenComponents();
    if (seen.empty()) seen.insert(components.begin(), components.end());
    return !seen.insert(piece).second;
}

} // namespace

void splitComponents(std::string_view line, char separator, PathComponentList &list,
                     const CodePage *doubleByte) {
    list.oldestFirst.clear();
    // A set grown by one long line would make every later clear() as costly
    // as its bucket array: drop it instead.
    if (!seenComponents().empty()) seenComponents() = std::unordered_set<std::string_view>();
    std::size_t start = 0;
    // The test is <= so that the piece after the last separator, or the whole line when there is
    // none, is taken; an empty line yields no components. For \A\X\f the leading empty piece is
    // skipped, giving A, X, f.
    while (start <= line.size()) {
        std::size_t stop = doubleByte == nullptr
                               ? line.find(separator, start)
                               : findSeparator(line, separator, start, doubleByte);
        if (stop == std::string_view::npos) stop = line.size();
        std::string_view piece = line.substr(start, stop - start);
        if (!piece.empty() && !alreadySeen(list, piece)) list.oldestFirst.push_back(piece);
        start = stop + 1;
    }
}

PathComponentList splitComponents(std::string_view line, char separator,
                                  const CodePage *doubleByte) {
    PathComponentList list;
    splitComponents(line, separator, list, doubleByte);
    return list;
}

std::size_t componentCount(const PathComponentList &list) { return list.oldestFirst.size(); }

// For D:\Pics\Set01\b.jpg the components are D:, Pics, Set01, b.jpg, so the key is Set01.
std::string_view groupKeyOf(const PathComponentList &list) {
    return componentCount(list) >= 2 ? list.entry(1) : std::string_view();
}

// For the same line the naming components are Pics, Set01; three components give just the middle
// one, and two or fewer give none.
std::vector<std::string_view> namingComponents(const PathComponentList &list) {
    std::size_t count = componentCount(list);
    if (count <= 2) return {};
    return {list.oldestFirst.begin() + 1, list.oldestFirst.end() - 1};
}

bool GroupBoundary::endsBefore(std::string_view path) {
    splitComponents(path, '\\', list_, doubleByte_);
    std::string_view key = groupKeyOf(list_);
    // previousKey_ is a view into the previous path, so that path's bytes must still be alive when
    // this comparison runs. The first line never ends a group.
    bool ends = !first_ && key != previousKey_;
    first_ = false;
    previousKey_ = key;
    return ends;
}

std::vector<std::size_t> groupEndsOf(const LineStore &store) {
    std::vector<std::size_t> ends;
    GroupBoundary boundary(doubleByteOf(store.encoding()));
    for (std::size_t k = 0; k < store.size(); ++k) {
        if (boundary.endsBefore(store.path(k))) ends.push_back(k);
    }
    // Keys X, X, Y give ends {2, 3}; an empty store gives no ends at all.
    if (store.size() > 0) ends.push_back(store.size());
    return ends;
}
