// Forms of listings that the tool can tell apart before it uses a line:
// what PowerShell and cmd write when asked for a table or a CSV file, and
// listings that would be read wrong as they are. Each check reads the
// listing's text once (or only its first lines) and knows nothing of the
// switches; loading decides what to do.
#pragma once

#include <cstddef>
#include <string_view>

// PowerShell's Export-Csv of files: a header that names FullName, either
// of quoted fields, as Export-Csv writes them, or after its
// "#TYPE System.IO.FileInfo" (or DirectoryInfo) line.
bool isExportCsvOfFiles(std::string_view text);

// Screen output saved as a listing: a PowerShell table (a header over a
// line of dashes that lines up with it, long paths cut short with "...")
// or cmd's dir without /b (" Volume in drive ", " Directory of "), seen in
// the first 50 lines.
enum class ScreenForm { None, PowerShellTable, CmdDir };
ScreenForm screenFormOf(std::string_view text);

// The lines end in CR alone (an old Mac text file), so the text is one
// line: as many CRs start text as LFs end lines, or more.
bool linesEndInCrAlone(std::string_view text);

// Lines whose first CSV field holds a path (a backslash) and whose later
// fields hold another (a field that starts with "X:\" or "\\"), as a
// listing of files with their folders has: cut at every backslash, such a
// line would be filed under a folder made of both.
struct SecondPaths {
    std::size_t pathLines = 0;
    std::size_t withSecondPath = 0;
    bool most() const { return withSecondPath * 2 > pathLines; }
};
// Counts a line (trimmed) of fields parted by separator into found.
void countSecondPaths(std::string_view line, char separator, SecondPaths &found);
