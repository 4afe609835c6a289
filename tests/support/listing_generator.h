// Deterministic, realistic file listings for the benchmark and the soak run.
#pragma once

#include <cstdint>
#include <string>

// Writes a listing of lineCount lines to path: drives, directory trees of
// depth 1 to 7 with mixed letter case, files on both sides of subdirectories,
// size and date fields, CR LF line ends, shuffled, about 40 lines per
// directory. The same seed gives the same bytes. False if the file cannot
// be written.
//
// international: directory names also in other scripts (accents, Greek,
// Cyrillic, CJK, an emoji) and in pairs that differ only in non-ASCII letter
// case. utf16: the listing in UTF-16LE with a byte-order mark. japanese:
// half the directory names in Japanese, in UTF-8 or, with shiftJis, in code
// page 932 (the same paths either way). quoted: a header line and every
// field quoted, as PowerShell's Export-Csv writes them; with versionInfo, a
// fourth field of two or three lines in every record, as PowerShell 5.1's
// VersionInfo. bigEndian: UTF-16 in big-endian order. linesPerFolder: how
// many lines a folder holds on average.
struct ListingStyle {
    bool international = false;
    bool utf16 = false;
    bool japanese = false;
    bool shiftJis = false;
    bool quoted = false;
    bool versionInfo = false;
    bool bigEndian = false;
    // A header of bare names: what no program takes for PowerShell's
    // Export-Csv, so that the quoted lines are read whole without a switch.
    bool bareHeader = false;
    std::uint64_t linesPerFolder = 40; // on average
};
bool generateListing(const std::string &path, std::uint64_t lineCount, std::uint64_t seed,
                     ListingStyle style = {});
