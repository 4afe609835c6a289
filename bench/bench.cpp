// `make bench`: times norvex against the floor (bench/floor.cpp) and, at
// 1,000,000 lines, against the sort and awk pipeline a Linux user would
// write instead, on generated listings, and reports the figures the
// performance targets are stated in.
// The timing never fails anything: it reports, and says which targets held.
//
// Usage: norvex_bench --tool PATH --floor PATH --dir DIR [--sizes N,N,...]
//                     [--repeat N] [--seed N]
#include "child_runs.h"
#include "listing_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

void freshFolder(const fs::path &folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

// A listing of groups whose folders differ only in letter case: every
// group's file has one name, and each re-run must find its own number.
fs::path caseVariantListing(const fs::path &dir, std::size_t groups) {
    fs::path listing = dir / ("Case_" + std::to_string(groups) + ".csv");
    std::string text;
    const std::string folder = "abcdefghijklmnop";
    for (std::size_t k = 0; k < groups; ++k) {
        std::string variant = folder;
        for (std::size_t bit = 0; bit < variant.size(); ++bit) {
            if ((k >> bit) & 1) variant[bit] = static_cast<char>(variant[bit] - 'a' + 'A');
        }
        text += "D:\\P\\" + variant + "\\f.txt," + std::to_string(k % 10) + "\r\n";
    }
    support::writeFile(listing, text);
    return listing;
}

// The peer: what a Linux user would write instead of the tool, a sort and
// an awk script that append each line to its folder's file, created in
// place (a crash leaves a short file under a group's name).
const char PEER_SCRIPT[] =
    R"(LC_ALL=C sort -s -f -t '\' -k2 "$1" | LC_ALL=C awk -F'\\' -v out="$2" '
{ sub(/\r$/, ""); n = split($0, c, "\\"); key = c[n-1];
  if (NR > 1 && key != prev) { close(f) }
  if (NR == 1 || key != prev) { name = "Disc"; for (i = 2; i < n; i++) name = name "_" c[i]; f = out "/" name ".csv" }
  printf "%s\r\n", $0 >> f; prev = key }')";

// Prints two times and their ratio against its target; true when it held.
bool compareRuns(const char *what, const char *first, double firstTime, const char *second,
                 double secondTime, double target) {
    double ratio = secondTime / firstTime;
    std::printf("%s: %s %.3f s, %s %.3f s, %.2f times (target: at most %.2f)\n", what, first,
                firstTime, second, secondTime, ratio, target);
    return ratio <= target;
}

// A run on a generated listing in a style, with switches.
struct StyledRun {
    ListingStyle style;
    std::vector<std::string> switches;
};

// The generated listing of a style, made on first use.
fs::path styledListing(const fs::path &dir, unsigned long long lines, unsigned long long seed,
                       const ListingStyle &style) {
    std::string name = "Bench_" + std::to_string(lines) +
                       (style.bareHeader ? "_bare"
                        : style.quoted   ? "_quoted"
                        : style.shiftJis ? "_932"
                        : style.japanese ? "_ja"
                        : style.utf16    ? "_utf16"
                                         : "") +
                       ".csv";
    fs::path listing = dir / name;
    if (!fs::exists(listing) && !generateListing(listing, lines, seed, style)) {
        std::fprintf(stderr, "cannot write %s\n", listing.c_str());
        std::exit(1);
    }
    return listing;
}

// The best times of two runs in fresh folders, taken in turn so that a
// machine that speeds up or slows down meanwhile weighs on both alike.
std::pair<double, double> bestOfPair(const std::string &tool, const fs::path &dir,
                                     unsigned long long lines, unsigned long long seed,
                                     const StyledRun &first, const StyledRun &second, int repeat) {
    fs::path out = dir / "style-out";
    double best[2] = {1e30, 1e30};
    for (int r = 0; r < repeat; ++r) {
        int which = 0;
        for (const StyledRun *run : {&first, &second}) {
            freshFolder(out);
            std::vector<std::string> argv = {
                tool, styledListing(dir, lines, seed, run->style).string(), "/quiet"};
            argv.insert(argv.end(), run->switches.begin(), run->switches.end());
            best[which] = std::min(best[which], support::runChild(argv, out, {}).wall);
            ++which;
        }
    }
    fs::remove_all(out);
    return {best[0], best[1]};
}

// The best re-run time of a case-variant listing, every file present.
double caseVariantRerun(const std::string &tool, const fs::path &dir, std::size_t groups,
                        int repeat) {
    fs::path listing = caseVariantListing(dir, groups);
    fs::path out = dir / "case-out";
    freshFolder(out);
    support::runChild({tool, listing.string(), "/quiet"}, out, {});
    double best = 1e30;
    for (int r = 0; r < repeat; ++r)
        best = std::min(best, support::runChild({tool, listing.string(), "/quiet"}, out, {}).wall);
    fs::remove_all(out);
    return best;
}

// A listing of lines of 16 bytes (C:\dNNN\fNNNNNNN) in 1,000 folders: the
// shortest lines the memory target covers, where a line's entry weighs
// most against its text.
fs::path shortListing(const fs::path &dir, unsigned long long lines) {
    fs::path listing = dir / ("Short_" + std::to_string(lines) + ".csv");
    if (fs::exists(listing)) return listing;
    std::string text;
    text.reserve(lines * 18);
    char line[32];
    for (unsigned long long k = 0; k < lines; ++k) {
        std::snprintf(line, sizeof line, "C:\\d%03llu\\f%07llu\r\n", k * 919 % 1000, k % 10000000);
        text += line;
    }
    support::writeFile(listing, text);
    return listing;
}

// The peak memory of a run on the short-line listing, against the limit;
// true when it held.
bool shortLinesPeak(const std::string &tool, const fs::path &dir, unsigned long long lines,
                    const std::vector<std::string> &switches, const char *what) {
    fs::path listing = shortListing(dir, lines);
    fs::path out = dir / "short-out";
    freshFolder(out);
    std::vector<std::string> argv = {tool, listing.string(), "/quiet"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    support::ChildResult run = support::runChild(argv, out, {});
    fs::remove_all(out);
    double limit = 1.5 * static_cast<double>(fs::file_size(listing)) / 1048576.0 + 16.0;
    std::printf("%llu lines of 16 bytes%s: %.2f s, peak %.1f MiB (limit %.1f MiB)\n", lines, what,
                run.wall, run.peakMiB, limit);
    return run.exitCode == 0 && run.peakMiB <= limit;
}

} // namespace

int main(int argc, char **argv) {
    std::string tool, floor, dir;
    std::vector<unsigned long long> sizes = {100000, 1000000, 5000000};
    int repeat = 3;
    unsigned long long seed = 20261211;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--tool")
            tool = fs::absolute(value);
        else if (flag == "--floor")
            floor = fs::absolute(value);
        else if (flag == "--dir")
            dir = fs::absolute(value);
        else if (flag == "--repeat")
            repeat = std::max(1, std::atoi(value.c_str()));
        else if (flag == "--seed")
            seed = std::strtoull(value.c_str(), nullptr, 10);
        else if (flag == "--sizes") {
            sizes.clear();
            for (std::size_t at = 0; at < value.size();) {
                std::size_t comma = value.find(',', at);
                if (comma == std::string::npos) comma = value.size();
                sizes.push_back(std::strtoull(value.substr(at, comma - at).c_str(), nullptr, 10));
                at = comma + 1;
            }
        }
    }
    if (tool.empty() || floor.empty() || dir.empty()) {
        std::fprintf(stderr,
                     "usage: norvex_bench --tool PATH --floor PATH --dir DIR [--sizes N,...]\n");
        return 2;
    }
    fs::create_directories(dir);

    std::printf("best of %d runs each; tool and floor run alternately on the same listing\n\n",
                repeat);
    std::printf("%10s %8s %8s %7s %7s %10s %7s %9s %9s %8s %8s %6s\n", "lines", "MB", "wall s",
                "user s", "sys s", "lines/s", "MB/s", "peak MiB", "limit MiB", "files", "floor s",
                "ratio");
    double timeAtMillion = 0, timeAtFiveMillion = 0;
    double rerunAtMillion = 0;
    double utf8Pair = 0, utf16Pair = 0, hereRun = 0, outRun = 0;
    double japaneseUtf8 = 0, japaneseShiftJis = 0;
    double quotedPlain = 0, quotedColumn = 0;
    double byFolder = 0, byDepth = 0;
    double toolBesidePeer = 0, peerTime = 0;
    unsigned long long shortLines = 0;
    bool allHeld = true;
    for (unsigned long long lines : sizes) {
        fs::path listing = fs::path(dir) / ("Bench_" + std::to_string(lines) + ".csv");
        if (!fs::exists(listing) && !generateListing(listing, lines, seed)) {
            std::fprintf(stderr, "cannot write %s\n", listing.c_str());
            return 1;
        }
        double megabytes = static_cast<double>(fs::file_size(listing)) / 1e6;
        fs::path toolOut = fs::path(dir) / "tool-out";
        fs::path floorOut = fs::path(dir) / "floor-out";
        support::ChildResult best, bestFloor;
        best.wall = bestFloor.wall = 1e30;
        std::size_t files = 0;
        std::uintmax_t bytes = 0;
        for (int r = 0; r < repeat; ++r) {
            freshFolder(toolOut);
            support::ChildResult m = support::runChild({tool, listing.string()}, toolOut, {});
            if (m.exitCode != 0) {
                std::fprintf(stderr, "norvex failed with exit code %d\n", m.exitCode);
                return 1;
            }
            if (m.wall < best.wall) best = m;
            files = 0;
            bytes = 0;
            for (const auto &entry : fs::directory_iterator(toolOut)) {
                ++files;
                bytes += entry.file_size();
            }
            fs::remove_all(toolOut);
            freshFolder(floorOut);
            support::ChildResult f = support::runChild(
                {floor, listing.string(), std::to_string(files), std::to_string(bytes)}, floorOut,
                {});
            if (f.wall < bestFloor.wall) bestFloor = f;
            fs::remove_all(floorOut);
        }
        double limit = 1.5 * static_cast<double>(fs::file_size(listing)) / 1048576.0 + 16.0;
        double ratio = best.wall / bestFloor.wall;
        std::printf("%10llu %8.1f %8.2f %7.2f %7.2f %10.0f %7.1f %9.1f %9.1f %8zu %8.2f %6.2f\n",
                    lines, megabytes, best.wall, best.user, best.system, lines / best.wall,
                    megabytes / best.wall, best.peakMiB, limit, files, bestFloor.wall, ratio);
        std::fflush(stdout);
        if (lines == 1000000) {
            timeAtMillion = best.wall;
            allHeld = allHeld && ratio <= 1.15;
            // The tool and the peer in turn on the same listing, quiet.
            toolBesidePeer = peerTime = 1e30;
            fs::path peerOut = fs::path(dir) / "peer-out";
            for (int r = 0; r < repeat; ++r) {
                freshFolder(toolOut);
                support::ChildResult t =
                    support::runChild({tool, listing.string(), "/quiet"}, toolOut, {});
                toolBesidePeer = std::min(toolBesidePeer, t.wall);
                fs::remove_all(toolOut);
                freshFolder(peerOut);
                support::ChildResult p = support::runChild(
                    {"/bin/sh", "-c", PEER_SCRIPT, "peer", listing.string(), peerOut.string()},
                    peerOut, {});
                peerTime = std::min(peerTime, p.wall);
                fs::remove_all(peerOut);
            }
            // A second run in the same folder finds every file present.
            freshFolder(toolOut);
            support::runChild({tool, listing.string()}, toolOut, {});
            rerunAtMillion = 1e30;
            for (int r = 0; r < repeat; ++r)
                rerunAtMillion = std::min(
                    rerunAtMillion, support::runChild({tool, listing.string()}, toolOut, {}).wall);
            fs::remove_all(toolOut);
            // The same paths in other forms and with other switches, each
            // beside its plain form.
            const ListingStyle plain;
            ListingStyle utf16;
            utf16.utf16 = true;
            ListingStyle japanese;
            japanese.japanese = true;
            ListingStyle shiftJis = japanese;
            shiftJis.shiftJis = true;
            ListingStyle quoted;
            quoted.quoted = true;
            // Quoted lines read whole: under a header Export-Csv would
            // write, they would be read by their FullName column.
            ListingStyle bare = quoted;
            bare.bareHeader = true;
            std::tie(utf8Pair, utf16Pair) =
                bestOfPair(tool, dir, lines, seed, {plain, {}}, {utf16, {}}, repeat);
            std::tie(hereRun, outRun) =
                bestOfPair(tool, dir, lines, seed, {plain, {}}, {plain, {"/OUT:parts"}}, repeat);
            std::tie(japaneseUtf8, japaneseShiftJis) = bestOfPair(
                tool, dir, lines, seed, {japanese, {}}, {shiftJis, {"/CODEPAGE:932"}}, repeat);
            std::tie(byFolder, byDepth) =
                bestOfPair(tool, dir, lines, seed, {plain, {}}, {plain, {"/DEPTH:2"}}, repeat);
            std::tie(quotedPlain, quotedColumn) = bestOfPair(
                tool, dir, lines, seed, {bare, {}}, {quoted, {"/COLUMN:1", "/HEADER"}}, repeat);
        }
        if (lines == 5000000) {
            timeAtFiveMillion = best.wall;
            shortLines = lines;
        }
        allHeld = allHeld && best.peakMiB <= limit;
    }
    std::printf("\n");
    if (timeAtMillion > 0 && timeAtFiveMillion > 0) {
        double growth = timeAtFiveMillion / timeAtMillion;
        std::printf("5,000,000 lines took %.2f times the 1,000,000-line time (target: at most 6)\n",
                    growth);
        allHeld = allHeld && growth <= 6.0;
    }
    if (peerTime > 0) {
        allHeld = compareRuns("1,000,000 lines, /quiet", "sort | awk", peerTime, "norvex",
                              toolBesidePeer, 1.0) &&
                  allHeld;
    }
    if (rerunAtMillion > 0) {
        double share = rerunAtMillion / timeAtMillion;
        std::printf("re-run of 1,000,000 lines in the same folder, every file present: %.2f s, "
                    "%.2f of the first run (target: at most 0.5)\n",
                    rerunAtMillion, share);
        allHeld = allHeld && share <= 0.5;
        allHeld =
            compareRuns("1,000,000 lines", "in UTF-8", utf8Pair, "in UTF-16LE", utf16Pair, 1.3) &&
            allHeld;
        allHeld = compareRuns("1,000,000 lines", "into the current folder", hereRun,
                              "with /OUT:parts", outRun, 1.1) &&
                  allHeld;
    }
    if (japaneseUtf8 > 0) {
        allHeld = compareRuns("1,000,000 lines with Japanese folders", "in UTF-8", japaneseUtf8,
                              "in code page 932", japaneseShiftJis, 1.15) &&
                  allHeld;
    }
    if (byDepth > 0) {
        allHeld = compareRuns("1,000,000 lines", "one file for every folder", byFolder,
                              "with /DEPTH:2", byDepth, 1.0) &&
                  allHeld;
    }
    if (quotedPlain > 0) {
        allHeld = compareRuns("1,000,000 quoted lines", "without switches", quotedPlain,
                              "with /COLUMN:1 /HEADER", quotedColumn, 1.15) &&
                  allHeld;
    }
    if (shortLines > 0) {
        allHeld = shortLinesPeak(tool, dir, shortLines, {}, "") && allHeld;
        allHeld = shortLinesPeak(tool, dir, shortLines, {"/COLUMN:1"}, ", /COLUMN:1") && allHeld;
    }
    // Names that differ only in letter case share their numbers: four times
    // the groups must cost about four times as much, not sixteen.
    allHeld = compareRuns("re-run of groups in letter-case variants of one folder", "4,000 groups",
                          caseVariantRerun(tool, dir, 4000, repeat), "16,000 groups",
                          caseVariantRerun(tool, dir, 16000, repeat), 6) &&
              allHeld;
    std::printf("targets (ratio <= 1.15 at 1,000,000 lines, re-run <= 0.5, peak <= limit, "
                "growth <= 6, and the ratios above): %s\n",
                allHeld ? "held" : "MISSED");
    return 0;
}
