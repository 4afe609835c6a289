// Loading the listing: the checks on the named file, then reading it whole
// into the line store.
#pragma once

#include "base/process_state.h"
#include "text/unicode.h"

#include <string>
#include <vector>

// Trims the name in place and checks that it names an existing, non-empty
// file. On false, one failure message has been written to standard error.
bool checkInputFile(std::string &name);

// Reads the checked file into the line store, decides its encoding, and
// reports the count.
bool loadLines(const std::string &name, const RunOptions &options);
