// One file for every folder: what a line's folder is, the order that makes
// every folder one run of lines, where a group ends and what its name is
// made of. The line store orders by it, the preparing thread finds groups
// and names them by it, and the fuzzer checks the store against it.
//
// A path (the whole line, or the value of its path column) is cut at every
// backslash that is a character of its own (never the second byte of a
// double-byte character), empty pieces dropped: c0 ... c(n-1). The first
// piece (a drive, a server, or the first folder of a relative path) and the
// last (the file name with the CSV fields after it) are not part of the
// folder: the folder is c1 ... c(n-2), possibly empty (a file at a root). A
// path of fewer than two pieces has no folder. Two lines share a folder
// when its pieces are equal one by one, ASCII letter case aside.
#pragma once

#include "text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The pieces of path, empty ones dropped.
void piecesOf(std::string_view path, const CodePage *doubleByte,
              std::vector<std::string_view> &pieces);

// Where the order's key begins: the separator after the path's first
// piece, when a piece follows it; null for a path without a folder (fewer
// than two pieces). path is zero-terminated.
const char *orderKeyStart(const char *path, const CodePage *doubleByte);

// The path holds an empty piece after its leading separators (two
// separators in a row, or one at its end): such a path is ordered by a copy
// without them.
bool hasEmptyPiece(std::string_view path, const CodePage *doubleByte);
// Appends path with its empty pieces dropped: each run of separators as
// one, none at its end.
void appendWithoutEmptyPieces(std::string_view path, const CodePage *doubleByte, std::string &out);

// The order's key (orderKeyOf) turns each separator into 0x02 where another
// one follows it and 0x01 where it is the last (before the file name), so
// that a folder's own lines come before its subfolders and each subfolder
// comes whole, in name order; ASCII letters are folded (in a double-byte
// code page only those that are characters of their own). Its byte 0 only
// tells a file at a root (0x01, atRoot) from a line in a folder (0x02): the
// store puts the former first and orders each kind by the rest, eight bytes
// at a time. key is what orderKeyStart gave, without empty pieces.
bool atRoot(const char *key, const CodePage *doubleByte);
// Width (8 or 4) bytes of the order's key from its byte 1 + Width * depth,
// at the top of an integer that compares as the bytes do; zeros past the
// key's end and below the Width bytes.
template <std::size_t Width = 8>
std::uint64_t orderWord(const char *key, std::size_t depth, const CodePage *doubleByte);

// The order's key whole, as orderWord gives it eight bytes at a time: the
// plain definition for the tests and the fuzzer.
std::string orderKeyOf(std::string_view path, const CodePage *doubleByte);

// The part of the key that names the group: up to the last separator (the
// folder), or with depth (from 1) up to the separator after the folder's
// first depth pieces when it has more. Empty for a file at a root.
std::string_view groupFolderOf(std::string_view key, std::size_t depth, const CodePage *doubleByte);

// Where groups end, found line by line in the store's order: a group ends
// where the group's folder changes, ASCII letter case aside. depth 0: the
// whole folder; n: its first n pieces.
class GroupBoundary {
  public:
    GroupBoundary(const CodePage *doubleByte, std::size_t depth)
        : doubleByte_(doubleByte), depth_(depth) {}
    // Takes the path of the next line; true when a group ends before it.
    bool endsBefore(std::string_view path);

  private:
    const CodePage *doubleByte_;
    std::size_t depth_;
    bool first_ = true;
    bool hadFolder_ = false;
    std::string_view previous_;
};

// The folder pieces that name a group, from its last line's path: c1 ...
// c(n-2), or the first depth of them.
void namePiecesOf(std::string_view path, const CodePage *doubleByte, std::size_t depth,
                  std::vector<std::string_view> &pieces);
