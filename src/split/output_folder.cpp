#include "split/output_folder.h"

#include "base/process_state.h"
#include "base/report.h"
#include "platform/platform.h"

#include <set>
#include <string>
#include <vector>

namespace {

// The folders this run made for /OUT, outermost first.
std::vector<std::string> madeFolders;

// A folder name that Windows would change: it drops the blanks and dots at
// the end of each folder's name ("." and ".." aside).
bool endsInBlankOrDot(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t stop = path.find_first_of("\\/", start);
        if (stop == std::string_view::npos) stop = path.size();
        std::string_view piece = path.substr(start, stop - start);
        bool dots = piece.find_first_not_of('.') == std::string_view::npos;
        if (!piece.empty() && !dots && (piece.back() == ' ' || piece.back() == '.')) return true;
        start = stop + 1;
    }
    return false;
}

} // namespace

bool prepareOutputFolder(RunOptions &options) {
    if (options.outputFolder.empty()) return true;
    const std::string typed = options.outputFolder;
    if (endsInBlankOrDot(typed)) {
        return fail("the output folder " + shownName(typed) +
                    " has a folder name that ends in a blank or a dot, which Windows drops; "
                    "leave them out.");
    }
    // Every later use (the lock, the files' names) sees the one name.
    options.outputFolder = platform::folderName(typed.c_str());
    // A preview makes nothing: a missing folder is an empty one.
    platform::FolderStatus status =
        options.list ? platform::lookAtFolder(options.outputFolder.c_str())
                     : platform::makeFolders(options.outputFolder.c_str(), madeFolders);
    if (status == platform::FolderStatus::Ready || status == platform::FolderStatus::Missing)
        return true;
    removeMadeFolders();
    if (status == platform::FolderStatus::NotAFolder)
        return fail("the output folder " + shownName(typed) + " is a file, not a folder.");
    return fail("the output folder " + shownName(typed) + " cannot be made.");
}

void removeMadeFolders() {
    // Innermost first; a folder that holds anything stays.
    for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder)
        platform::removeFolder(folder->c_str());
    madeFolders.clear();
}

bool lockOutputFolder(const RunOptions &options) {
    // Several listings may go into one folder: it is locked once, and
    // stays locked to the end.
    static std::set<std::string> locked;
    if (!locked.insert(options.outputFolder).second) return true;
    std::string why;
    switch (platform::lockFolder(options.outputFolder.c_str(), why)) {
    case platform::LockStatus::Locked: return true;
    case platform::LockStatus::Busy:
        return fail("another norvex run is writing in this folder; run again when it has "
                    "ended.");
    case platform::LockStatus::Foreign:
        return fail("another program holds a lock on this folder; run again when it has "
                    "ended.");
    case platform::LockStatus::Unavailable: break;
    }
    warn("Warning: the output folder cannot be locked against a second run (" + why +
         "); make sure that no other norvex run writes there meanwhile.\n");
    return true;
}

bool checkWorkFileFree(const std::string &name, const RunOptions &options) {
    platform::ExistingFile existing;
    if (!platform::findExisting(options.outputPath(WORK_FILE_NAME).c_str(), existing)) return true;
    if (platform::sameFile(name.c_str(), existing.name.c_str())) {
        return fail("the specified csv file has the name of the working file, ", WORK_FILE_NAME,
                    "; rename it, or run in another folder.");
    }
    return failWorkFileExists();
}
