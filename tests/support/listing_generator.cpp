/*
 * Builds a synthetic file listing from one seeded generator. It first makes directory paths that
 * form trees under drive letters. It then writes one record per line, naming a file in a randomly
 * chosen directory, as plain or quoted CSV in UTF-8 or UTF-16. Every choice draws from the same
 * Random, so the style flags that are set change the sequence of draws and with it every byte that
 * follows. directoryName picks each name according to the style, and unitsOf turns each finished
 * line into UTF-16 bytes just before it is written.
 */
#include "listing_generator.h"

#include "text/unicode.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same everywhere.
struct Random {
    // The generator's only state. It is seeded with the seed itself, and each next() advances it
    // by a fixed step before mixing.
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // bound must be non-zero; the result lies in 0 to bound - 1.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
};

const char *const WORDS[] = {
    "Photos",  "Music", "Scans",  "Backup", "Projects", "Archive", "Set",    "Holiday",
    "Garden",  "Raw",   "Edited", "Export", "Docs",     "Video",   "Clips",  "Disc",
    "Vol",     "Misc",  "old",    "Family", "Work",     "Travel",  "Birds",  "Receipts",
    "Letters", "Jazz",  "Folk",   "Live",   "Mixes",    "Drafts",  "_inbox", "New Folder",
    "2019",    "2020",  "2021",   "2022",   "2023",     "2024",    "Q1",     "Q4"};
const char *const INTERNATIONAL_WORDS[] = {"Caf\xC3\xA9",
                                           "CAF\xC3\x89",
                                           "M\xC3\xBCller",
                                           "\xCE\xA9mega",
                                           "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
                                           "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91",
                                           "\xD0\x94\xD0\xBE\xD0\xBC",
                                           "\xD0\xB4\xD0\xBE\xD0\xBC",
                                           "\xE6\xBC\xA2\xE5\xAD\x97",
                                           "\xF0\x9F\x93\xB7 Camera"};
// Japanese folder names, in UTF-8 and in code page 932 (Shift-JIS), where
// many have a backslash or a letter as a second byte.
const char *const JAPANESE_WORDS[][2] = {
    {"\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88", "\x83\x5C\x83\x74\x83\x67"}, // ソフト
    {"\xE8\xA1\xA8\xE7\xA4\xBA", "\x95\x5C\x8E\xA6"},                     // 表示
    {"\xE8\x83\xBD\xE5\x8A\x9B", "\x94\x5C\x97\xCD"},                     // 能力
    {"\xE5\x8D\x81\xE6\x9C\x88", "\x8F\x5C\x8C\x8E"},                     // 十月
    {"\xE5\x86\x99\xE7\x9C\x9F", "\x8E\xCA\x90\x5E"},                     // 写真
    {"\xE6\x97\x85\xE8\xA1\x8C", "\x97\xB7\x8D\x73"},                     // 旅行
    {"\xE9\x9F\xB3\xE6\xA5\xBD", "\x89\xB9\x8A\x79"},                     // 音楽
    {"\xE4\xBA\x88\xE5\xAE\x9A", "\x97\x5C\x92\xE8"},                     // 予定
    {"\xE7\x94\xB3\xE8\xAB\x8B", "\x90\x5C\x90\xBF"},                     // 申請
    {"\xE3\x82\xA2", "\x83\x41"},                                         // ア
    {"\xE3\x83\x82", "\x83\x61"},                                         // ヂ
    {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF", "\x83\x66\x81\x5B\x83\x5E"}, // データ
    {"\xE5\xAE\xB6\xE6\x97\x8F", "\x89\xC6\x91\xB0"},                     // 家族
    {"\xE4\xBB\x95\xE4\xBA\x8B", "\x8E\x64\x8E\x96"}};                    // 仕事
const char *const FILE_STEMS[] = {"a_",     "IMG_", "DSC_",    "scan-", "track ",
                                  "notes_", "zz_",  "Report ", "clip",  "~tmp"};
const char *const EXTENSIONS[] = {".jpg", ".JPG", ".png", ".flac", ".mp4", ".pdf", ".txt", ".tif"};

std::string directoryName(Random &random, const ListingStyle &style) {
    constexpr std::size_t INTERNATIONAL =
        sizeof INTERNATIONAL_WORDS / sizeof INTERNATIONAL_WORDS[0];
    // Draws happen only for styles that are enabled. With international set, one name in 4 comes
    // from INTERNATIONAL_WORDS; with japanese set, half of the remaining names come from
    // JAPANESE_WORDS.
    if (style.international && random.below(4) == 0)
        return INTERNATIONAL_WORDS[random.below(INTERNATIONAL)];
    if (style.japanese && random.below(2) == 0) {
        const auto &word = JAPANESE_WORDS[random.below(std::size(JAPANESE_WORDS))];
        // Both columns of a row are the same word, so shiftJis changes only the encoding and keeps
        // the same draws and tree shape.
        return word[style.shiftJis ? 1 : 0];
    }
    std::string name = WORDS[random.below(sizeof WORDS / sizeof WORDS[0])];
    // One name in 3 gets a number from 0 to 59 appended, so "Vol" can become "Vol17".
    if (random.below(3) == 0) name += std::to_string(random.below(60));
    // One name in 10 is upper-cased and one in 10 lower-cased, ASCII letters only, so the same
    // word appears in different letter cases.
    switch (random.below(10)) {
    case 0:
        for (char &c : name)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        break;
    case 1:
        for (char &c : name)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        break;
    default: break;
    }
    return name;
}

// The text's UTF-16 code units, in either byte order.
std::string unitsOf(const std::string &text, bool bigEndian) {
    std::string units;
    for (char16_t unit : utf16Of(text)) {
        // For example, unit 0x00E9 is written as E9 00 in little-endian order or 00 E9 in
        // big-endian order.
        char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        units += bigEndian ? high : low;
        units += bigEndian ? low : high;
    }
    return units;
}

} // namespace

bool generateListing(const std::string &path, std::uint64_t lineCount, std::uint64_t seed,
                     ListingStyle style) {
    Random random{seed};
    // linesPerFolder must be non-zero. 1000 lines at 40 give 25 directories; 10 lines give 0,
    // which is raised to 1.
    const std::uint64_t directoryCount =
        std::max<std::uint64_t>(1, lineCount / style.linesPerFolder);

    // Each directory is a child of an earlier one (or sits on a drive), so
    // trees grow to depth 7 and directories hold both files and subdirectories.
    std::vector<std::string> paths;
    std::vector<int> depths;
    paths.reserve(directoryCount);
    for (std::uint64_t d = 0; d < directoryCount; ++d) {
        // The first directory is always a root, so every later draw has a parent to choose from.
        // Later directories start a new root one time in 10, on drives C to F.
        if (d == 0 || random.below(10) == 0) {
            paths.push_back(std::string(1, static_cast<char>('C' + random.below(4))) + ":\\" +
                            directoryName(random, style));
            depths.push_back(1);
            continue;
        }
        std::size_t parent = random.below(paths.size());
        // The parent is drawn again while it sits at depth 7, so no path gets deeper. The loop
        // ends because the roots sit at depth 1.
        while (depths[parent] >= 7)
            parent = random.below(paths.size());
        paths.push_back(paths[parent] + "\\" + directoryName(random, style));
        depths.push_back(depths[parent] + 1);
    }

    // One record per line: its directory; shuffled so that the input is in
    // no useful order.
    std::vector<std::uint32_t> lines(lineCount);
    // Each line names a directory drawn uniformly from all of them.
    for (auto &line : lines)
        line = static_cast<std::uint32_t>(random.below(directoryCount));
    // A Fisher-Yates shuffle of the line order.
    for (std::uint64_t i = lineCount; i > 1; --i)
        std::swap(lines[i - 1], lines[random.below(i)]);

    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    // A 1 MiB stdio buffer. It lives until the fclose at the end, which it must outlast.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    std::string header;
    // A byte-order mark is written only for UTF-16, and the header line only when quoted, so an
    // unquoted listing starts directly with records.
    if (style.utf16) header = style.bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    std::string fields = style.bareHeader ? "FullName,Length,LastWriteTime"
                                          : "\"FullName\",\"Length\",\"LastWriteTime\"";
    if (style.versionInfo) fields += ",\"VersionInfo\"";
    if (style.quoted)
        header += style.utf16 ? unitsOf(fields + "\r\n", style.bigEndian) : fields + "\r\n";
    std::fwrite(header.data(), 1, header.size(), out);
    std::string line;
    std::string units;
    for (std::uint64_t i = 0; i < lineCount; ++i) {
        const char *quote = style.quoted ? "\"" : "";
        line = quote;
        line += paths[lines[i]];
        line += '\\';
        line += FILE_STEMS[random.below(sizeof FILE_STEMS / sizeof FILE_STEMS[0])];
        // The line index makes every file name unique within the listing.
        line += std::to_string(i);
        line += EXTENSIONS[random.below(sizeof EXTENSIONS / sizeof EXTENSIONS[0])];
        line += quote;
        line += ',';
        line += quote;
        // Sizes run from 0 to 49,999,999.
        line += std::to_string(random.below(50000000));
        line += quote;
        char date[24];
        // Years run from 2010 to 2024, months from 1 to 12 and days from 1 to 28, so every date
        // exists. The widest form, with quotes, is 13 characters and fits in date.
        std::snprintf(date, sizeof date, ",%s20%02d-%02d-%02d%s", quote,
                      static_cast<int>(10 + random.below(15)),
                      static_cast<int>(1 + random.below(12)),
                      static_cast<int>(1 + random.below(28)), quote);
        line += date;
        if (style.versionInfo) {
            // The fourth field is always quoted and holds CR LF inside it, so such a record spans
            // two or three physical lines.
            line += ",\"File:             x";
            line += std::to_string(i);
            line += "\r\nFileVersion:      1.";
            line += std::to_string(random.below(100));
            if (random.below(2) == 0) line += "\r\nLanguage:         Deutsch (Österreich)";
            line += '"';
        }
        line += "\r\n";
        if (style.utf16) {
            // Each line is converted on its own, so the byte-order mark appears only once, at the
            // start of the file.
            units = unitsOf(line, style.bigEndian);
            std::fwrite(units.data(), 1, units.size(), out);
        } else {
            std::fwrite(line.data(), 1, line.size(), out);
        }
    }
    // Success is reported only when the final flush and close succeed.
    return std::fclose(out) == 0;
}
