#include "input/grouping.h"

#include "text/text.h"

#include <cstring>

namespace {

constexpr char SEPARATOR = '\\';

// The first separator at or after from (which starts a character), or npos.
std::size_t nextSeparator(std::string_view text, std::size_t from, const CodePage *doubleByte) {
    if (doubleByte == nullptr) return text.find(SEPARATOR, from);
    for (std::size_t at = from; at < text.size();) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte == SEPARATOR) return at;
        at += doubleByte->leads(byte) && at + 1 < text.size() ? 2 : 1;
    }
    return std::string_view::npos;
}

// The same on zero-terminated text: null when there is none.
const char *nextSeparator(const char *from, const CodePage *doubleByte) {
    if (doubleByte == nullptr) {
        // Most separators stand a few bytes on (after a drive, in a short
        // folder name): a look at those beats the call of a search.
        for (int i = 0; i < 8; ++i) {
            if (from[i] == SEPARATOR) return from + i;
            if (from[i] == '\0') return nullptr;
        }
        return std::strchr(from + 8, SEPARATOR);
    }
    for (const char *at = from; *at != '\0';) {
        auto byte = static_cast<unsigned char>(*at);
        if (byte == SEPARATOR) return at;
        at += doubleByte->leads(byte) && at[1] != '\0' ? 2 : 1;
    }
    return nullptr;
}

// Where the key starts in path: the separator after the first piece, when
// a piece follows; npos otherwise.
std::size_t keyOffset(std::string_view path, const CodePage *doubleByte) {
    std::size_t first = path.find_first_not_of(SEPARATOR);
    if (first == std::string_view::npos) return first;
    std::size_t separator = nextSeparator(path, first, doubleByte);
    if (separator == std::string_view::npos) return separator;
    std::size_t piece = path.find_first_not_of(SEPARATOR, separator);
    return piece == std::string_view::npos ? piece : separator;
}

// Two texts that start a character are equal, ASCII letters of their own
// folded.
bool sameFolded(std::string_view a, std::string_view b, const CodePage *doubleByte) {
    if (a.size() != b.size()) return false;
    // Lines of one folder mostly spell it alike: one comparison settles it.
    if (a == b) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto left = static_cast<unsigned char>(a[i]);
        auto right = static_cast<unsigned char>(b[i]);
        if (doubleByte != nullptr && doubleByte->leads(left) && i + 1 < a.size()) {
            if (left != right || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (foldAsciiCase(left) != foldAsciiCase(right)) return false;
    }
    return true;
}

} // namespace

void piecesOf(std::string_view path, const CodePage *doubleByte,
              std::vector<std::string_view> &pieces) {
    pieces.clear();
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t stop = nextSeparator(path, start, doubleByte);
        if (stop == std::string_view::npos) stop = path.size();
        if (stop > start) pieces.push_back(path.substr(start, stop - start));
        start = stop + 1;
    }
}

const char *orderKeyStart(const char *path, const CodePage *doubleByte) {
    const char *first = path;
    while (*first == SEPARATOR)
        ++first;
    if (*first == '\0') return nullptr;
    const char *separator = nextSeparator(first, doubleByte);
    if (separator == nullptr) return nullptr;
    const char *piece = separator;
    while (*piece == SEPARATOR)
        ++piece;
    return *piece == '\0' ? nullptr : separator;
}

bool hasEmptyPiece(std::string_view path, const CodePage *doubleByte) {
    std::size_t first = path.find_first_not_of(SEPARATOR);
    if (first == std::string_view::npos) return false;
    auto real = [&](std::size_t at) {
        return doubleByte == nullptr ||
               !isSecondByte(path.data() + first, path.data() + at, *doubleByte);
    };
    if (path.back() == SEPARATOR && real(path.size() - 1)) return true;
    // Every line is looked at: eight bytes at a time where every byte
    // stands for itself, a byte at a time otherwise.
    if (doubleByte == nullptr) {
        constexpr std::uint64_t LOW = 0x7F7F7F7F7F7F7F7FULL;
        std::uint64_t carried = 0; // the last byte before these eight was a separator
        std::size_t at = first;
        for (; at + 8 <= path.size(); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, path.data() + at, sizeof word);
            const std::uint64_t other = word ^ 0x5C5C5C5C5C5C5C5CULL;
            // The top bit of each byte that is a separator, exactly.
            const std::uint64_t separators = ~(((other & LOW) + LOW) | other) & ~LOW;
            if ((separators & ((separators << 8) | carried)) != 0) return true;
            carried = separators >> 56;
        }
        for (; at < path.size(); ++at) {
            const bool separator = path[at] == SEPARATOR;
            if (separator && carried != 0) return true;
            carried = separator ? 1 : 0;
        }
        return false;
    }
    for (std::size_t at = first; at + 1 < path.size(); ++at) {
        if (path[at] == SEPARATOR && path[at + 1] == SEPARATOR && real(at)) return true;
    }
    return false;
}

void appendWithoutEmptyPieces(std::string_view path, const CodePage *doubleByte, std::string &out) {
    bool first = true;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t stop = nextSeparator(path, start, doubleByte);
        if (stop == std::string_view::npos) stop = path.size();
        if (stop > start) {
            if (!first) out += SEPARATOR;
            out.append(path.substr(start, stop - start));
            first = false;
        }
        start = stop + 1;
    }
}

bool atRoot(const char *key, const CodePage *doubleByte) {
    return nextSeparator(key + 1, doubleByte) == nullptr;
}

template <std::size_t Width>
std::uint64_t orderWord(const char *key, std::size_t depth, const CodePage *doubleByte) {
    static_assert(Width == 8 || Width == 4);
    const char *from = key + 1 + Width * depth;
    bool second = doubleByte != nullptr && depth > 0 && isSecondByte(key + 1, from, *doubleByte);
    std::uint64_t word = 0;
    int end = 0;
    int lastSeparator = -1;
    for (; end < static_cast<int>(Width) && from[end] != '\0'; ++end) {
        auto byte = static_cast<unsigned char>(from[end]);
        if (second) {
            second = false;
        } else if (byte == SEPARATOR) {
            // Until told otherwise, another separator follows this one.
            byte = 0x02;
            lastSeparator = end;
        } else {
            second = doubleByte != nullptr && doubleByte->leads(byte);
            byte = foldAsciiCase(byte);
        }
        word |= static_cast<std::uint64_t>(byte) << (56 - 8 * end);
    }
    // The last separator ends the folder: the file's own lines (0x01) come
    // before those of its subfolders (0x02). Only the word's last one may
    // be the line's last; the text after the word tells.
    if (lastSeparator >= 0 && nextSeparator(from + lastSeparator + 1, doubleByte) == nullptr)
        word ^= static_cast<std::uint64_t>(0x02 ^ 0x01) << (56 - 8 * lastSeparator);
    return word;
}

template std::uint64_t orderWord<8>(const char *, std::size_t, const CodePage *);
template std::uint64_t orderWord<4>(const char *, std::size_t, const CodePage *);

std::string orderKeyOf(std::string_view path, const CodePage *doubleByte) {
    std::string clean;
    appendWithoutEmptyPieces(path, doubleByte, clean);
    std::size_t start = keyOffset(clean, doubleByte);
    if (start == std::string_view::npos) return {};
    std::string_view key = std::string_view(clean).substr(start);
    std::size_t last = key.size();
    for (std::size_t at = nextSeparator(key, 0, doubleByte); at != std::string_view::npos;
         at = nextSeparator(key, at + 1, doubleByte))
        last = at;
    std::string order;
    for (std::size_t i = 0; i < key.size(); ++i) {
        auto byte = static_cast<unsigned char>(key[i]);
        if (doubleByte != nullptr && doubleByte->leads(byte) && i + 1 < key.size()) {
            order += key.substr(i, 2);
            ++i;
        } else if (byte == SEPARATOR) {
            order += static_cast<char>(i == last ? 0x01 : 0x02);
        } else {
            order += static_cast<char>(foldAsciiCase(byte));
        }
    }
    return order;
}

std::string_view groupFolderOf(std::string_view key, std::size_t depth,
                               const CodePage *doubleByte) {
    if (depth == 0 && doubleByte == nullptr) return key.substr(0, key.rfind(SEPARATOR));
    std::size_t last = 0;
    std::size_t cut = std::string_view::npos;
    std::size_t seen = 0;
    for (std::size_t at = nextSeparator(key, 0, doubleByte); at != std::string_view::npos;
         at = nextSeparator(key, at + 1, doubleByte)) {
        if (depth > 0 && ++seen == depth + 1) cut = at;
        last = at;
    }
    return key.substr(0, cut != std::string_view::npos && cut < last ? cut : last);
}

bool GroupBoundary::endsBefore(std::string_view path) {
    std::size_t start = keyOffset(path, doubleByte_);
    bool hasFolder = start != std::string_view::npos;
    std::string_view folder =
        hasFolder ? groupFolderOf(path.substr(start), depth_, doubleByte_) : std::string_view();
    bool ends = !first_ && (hasFolder != hadFolder_ ||
                            (hasFolder && !sameFolded(folder, previous_, doubleByte_)));
    first_ = false;
    hadFolder_ = hasFolder;
    previous_ = folder;
    return ends;
}

void namePiecesOf(std::string_view path, const CodePage *doubleByte, std::size_t depth,
                  std::vector<std::string_view> &pieces) {
    piecesOf(path, doubleByte, pieces);
    if (pieces.size() < 2) {
        pieces.clear();
        return;
    }
    pieces.pop_back();
    pieces.erase(pieces.begin());
    if (depth > 0 && pieces.size() > depth) pieces.resize(depth);
}
