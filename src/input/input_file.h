// Loading the listing: the checks on the named file and the folder, then
// reading it whole into the line store.
#pragma once

#include "base/process_state.h"
#include "text/unicode.h"

#include <string>
#include <vector>

// Trims the name in place and checks that it names an existing, non-empty
// file. On false, one failure message has been written to standard error.
bool checkInputFile(std::string &name);

// The output folder of /OUT is there (made when missing) and is a folder;
// a name Windows would change is refused before anything is made, and
// from now on the folder goes by its one name.
bool prepareOutputFolder(RunOptions &options);
// Removes the folders that prepareOutputFolder made, if they are empty: a
// run that fails leaves no new empty folders behind.
void removeMadeFolders();

// No other run is writing in the output folder; this run holds the folder
// from now on.
bool lockOutputFolder(const RunOptions &options);

// No working file is left in the output folder (letter case aside), say
// from a run that was killed, and the listing is not itself named like it:
// checked before the listing is read.
bool checkWorkFileFree(const std::string &name, const RunOptions &options);

// Reads the checked file into the line store, decides its encoding, and
// reports the count.
bool loadLines(const std::string &name, const RunOptions &options);

// checkInputFile, prepareOutputFolder, lockOutputFolder, checkWorkFileFree,
// then loadLines; true when all succeed.
bool loadInput(std::string &name, RunOptions &options);

// The code page can be read: 65001 (UTF-8), a built-in table, or a
// single-byte code page the system knows (its table is stored in page).
// The double-byte code pages 932, 936, 949 and 950 are built in.
bool codePageUsable(unsigned number, CodePage &page);
