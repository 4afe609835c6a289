// Writing the groups: the lines of each folder (or, with /DEPTH, each
// subtree) go through the working file, which then gets the group's output
// name; a group whose file is already there from an earlier run is left as
// it is.
#pragma once

#include "base/process_state.h"

#include <string>

// Splits the loaded store into output files; name is the trimmed argument.
// On false, a failure message has been written and every line is in an
// output file, in the working file, or not yet written.
bool splitInput(const std::string &name, const RunOptions &options);
