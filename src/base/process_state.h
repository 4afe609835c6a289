// What the front end sets up for everyone else: the run's options, read
// once and handed to loading and splitting as a value, and the few
// process-wide values. They sit at the bottom of the house, below the input
// and splitting code that reads them. The other process-wide values, each
// kept beside the code that owns it:
// - lineStore (input/line_store.h): the listing's lines, filled once by
//   loading and only read afterwards;
// - runInterrupted (base/report.h): the run ended by an interruption;
// - platform::interruptRequested (platform/platform_common.h): set by the
//   signal or console handler, read through platform::interrupted();
// - the folder index and the report batch (platform/platform_common.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Set by the /quiet switch; suppresses progress and summary lines only.
extern bool quietMode;

// What the other switches ask for, read once from the command line by the
// front end, which hands them to loading and splitting as one value.
struct RunOptions {
    // /CODEPAGE:nnn: the code page for a listing that is not UTF-8; 0 for
    // the ANSI code page.
    unsigned codePage = 0;
    // /OUT:folder: where the working file and the output files go; empty for
    // the current folder.
    std::string outputFolder;
    // /HEADER: the listing's first line (two after a "#TYPE " line) starts
    // every output file and is not ordered or counted.
    bool header = false;
    // /COLUMN:name or /COLUMN:n: the path is in that CSV field (a name in
    // the header, or a number from 1; 0 when none is given), and records
    // may span lines.
    std::string columnName;
    std::size_t columnNumber = 0;
    bool column() const { return columnNumber != 0 || !columnName.empty(); }
    // /BOM: the files of a UTF-8 listing start with the UTF-8 mark.
    bool bom = false;
    // /DEPTH:n: a group is a folder's first n pieces, its whole subtree;
    // 0 for one group for every folder.
    std::size_t depth = 0;
    // /LIST: a preview. The run names every group against the output folder
    // as it is and says what it would write; it makes no file or folder and
    // takes no lock.
    bool list = false;

    // A name in the output folder.
    std::string outputPath(std::string_view name) const;
};

// The read buffer, reserved once at start and released at the end.
constexpr std::size_t LINE_BUFFER_SIZE = 0x800000;
extern char *lineBuffer;

// The working file, in the output folder: each group is written to it and
// then renamed.
constexpr const char WORK_FILE_NAME[] = "temp.csv";
