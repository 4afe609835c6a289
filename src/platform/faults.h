// Fault injection for tests: a separate build of the program (and only that
// build) fails chosen platform operations on command, so that every failure
// path can be exercised without filling a disk, exhausting memory or
// pressing Ctrl-C at the right moment.
#pragma once

namespace platform {

enum class Fault {
    Allocate,
    OpenDenied,
    Read,
    Create,
    Write,
    Close,
    RenameExists,
    RenameFails,
    RenameRefused,
    Interrupt,
    WorkTaken,
    Unseen,
    Changed,
    CoarseStamps,
    Flush,
    OwnConsole,
    MakeFolder,
    LockBusy,
    Remove
};

#ifdef NORVEX_FAULTS
// What the work-taken fault puts in place of the working file. Like every
// test-only piece, it is in the fault build alone, never in the product.
constexpr char FORGED_LINE[] = "X:\\FORGED\\evil.txt,666\r\n";

// Counts one call of the operation and tells whether this call must fail.
// The plan comes from the variable NORVEX_FAULTS, a comma-separated list of
// name:N (the Nth call fails), name:N+ (the Nth and every later call fail)
// or name:N-M (calls N to M fail), with the names allocate, open-denied,
// read, create, write, close, rename-exists, rename-fails, rename-refused,
// interrupt (the Nth look at the interruption flag finds it set),
// work-taken (another program takes the working file before the Nth
// publication), unseen (the Nth look for an existing file misses it, as if
// it came after the folder was read), changed (the listing's stamp after
// reading differs from the one before), coarse-stamps (the listing's
// times are kept in steps of two seconds, as on FAT), flush (the files
// written cannot be put on the disk), own-console (the console is the
// program's own, as when started from Explorer), make-folder (the /OUT
// folder cannot be made), lock-busy (another run holds the folder) and
// remove (a file cannot be removed).
bool injectFault(Fault fault);
#else
constexpr bool injectFault(Fault) { return false; }
#endif

} // namespace platform
