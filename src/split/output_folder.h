// The output folder: made when /OUT names one that is missing, locked
// against a second run, and checked for a working file left behind, all
// before the listing is read.
#pragma once

#include "base/process_state.h"

#include <string>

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
