// The platform seam: every file, console, process and memory operation the
// tool needs. platform_win32.cpp provides it with the wide Win32 API;
// platform_posix.cpp gives the same results on POSIX systems. The build
// compiles exactly one of them. Names are UTF-8 text (the native build takes
// the user's bytes as they come); a backslash separates folders on both.
//
// Test faults (faults.h): the fault build fails these operations on
// command, in platform_common.cpp: allocateBytes, openTest, readBytes,
// stampInput, findExisting, createWorkFile, writeWorkFile,
// publishWorkFile, closeWorkFile, keepWorkFile, makeDurable, ownConsole,
// interrupted, makeFolders, lockFolder and removeFile. The others have
// none, and why:
// - commandLine, ansiCodePage, systemCodePage, folderName, shownFolder:
//   they read what the system says and cannot fail in a way the tool must
//   survive (a code page the system lacks is a row of its own);
// - writeOutput, writeError, flushOutput: the messages themselves; a
//   closed standard output is a real-condition test;
// - waitForEnter, watchInterruptions, interruptionPending,
//   interruptionHandled, pauseMs: no failure to report (the interruption
//   itself is the interrupt fault);
// - releaseBytes, closeInput, discardWorkFile: releasing, whose failure
//   changes nothing the user gets;
// - findFileSize, sameFile, lookAtFolder, forEachName, claimName,
//   stampDoubtMs: asked before or beside an operation that has a fault
//   (openTest, stampInput, findExisting) and failing the same way;
// - removeFolder: it only tidies up folders this run made, and a folder
//   that stays is no harm.
#pragma once

#include "text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The command line as UTF-8 text: on Windows exactly what the user typed
// (read wide), elsewhere the argument bytes.
std::vector<std::string> commandLine(int argc, char **argv);

// Console. Text is UTF-8; a Windows console shows it as characters, and
// redirected output gets the bytes (with CR LF from the Windows build). A
// console that has gone (a closed pipe) is ignored: the files matter, not
// the reports. Standard output is gathered into batches (a few KiB, or
// what came within about 100 ms); writeError writes what is held first, so
// the two streams keep the program's order, and flushOutput writes it at
// the end.
void writeOutput(std::string_view text);
void writeError(std::string_view text);
void flushOutput();

// The console is the program's own, started from Explorer (a double-click,
// a listing dropped on it, "Send to") rather than from cmd, PowerShell or a
// script, and standard input is that console: its window closes when the
// program ends. Never so on POSIX.
bool ownConsole();
// Reads standard input up to a line break or its end.
void waitForEnter();

// Memory for the large buffers (the read buffer, the listing's text, the
// write block). Returns nullptr when the request cannot be met.
char *allocateBytes(std::size_t size);
void releaseBytes(char *bytes);

struct ByteReleaser {
    void operator()(char *bytes) const { releaseBytes(bytes); }
};
using ByteBuffer = std::unique_ptr<char[], ByteReleaser>;

// The code page a Windows program reads plain bytes in (on the native build,
// the one Windows gives the locale: 932, 936, 949 or 950 for a Japanese,
// Chinese or Korean one, 1252 otherwise), and the table of a single-byte
// code page the system knows; false when it knows no such code page.
unsigned ansiCodePage();
bool systemCodePage(unsigned number, CodePage &page);

// Interruption: Ctrl-C, Ctrl-Break and a closing console on Windows; SIGINT,
// SIGTERM and SIGHUP on POSIX. After watchInterruptions, such a request only
// sets a flag, which the tool reads at its safe points; interruptionHandled
// tells a closing console that the tool has cleaned up.
void watchInterruptions();
bool interrupted();
// The request alone, for a long computation that gives up early; unlike
// interrupted() it is no safe point of the run's (nor a test fault's).
bool interruptionPending();
void interruptionHandled();

// Input checks. openTest: the name opens as an existing file for reading,
// while other programs may read, write or delete it; a directory is Folder.
enum class OpenStatus { Opened, Missing, Denied, Folder };
OpenStatus openTest(const char *name);
// The name is found in its directory; its size in bytes is stored in size.
bool findFileSize(const char *name, std::uint64_t &size);

// Reading a file's bytes as they are.
struct InputFile;
InputFile *openInput(const char *name);
enum class ReadStatus { Data, End, Error };
// Reads up to capacity bytes from offset on into destination; count is set
// to the number stored (never 0 with Data). Two threads may read one file
// at once, each its own part.
ReadStatus readBytes(InputFile *input, std::uint64_t offset, char *destination,
                     std::size_t capacity, std::size_t &count);
void closeInput(InputFile *input);

// What writing a file changes: its size and its last-write (and, where the
// system keeps one, change) time, read from the open file.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t written = 0;
    std::int64_t changed = 0;
    bool operator==(const FileStamp &) const = default;
};
bool stampInput(InputFile *input, FileStamp &stamp);
// How many milliseconds from now the stamp still cannot vouch for the file
// (0 when it can): file times move in steps (two seconds on FAT, where the
// times have no fraction of a second; a tick of the clock elsewhere), so a
// write within the step of the last one leaves them as they were.
std::int64_t stampDoubtMs(const FileStamp &stamp);
// Waits that long, or less when the run is interrupted.
void pauseMs(std::int64_t milliseconds);

// The two names lead to one file.
bool sameFile(const char *first, const char *second);

// The folder's one name: on Windows its full path as the system would
// complete it (a bare drive "Z:" is that drive's current folder), without
// separators at its end but a root's; elsewhere as given, without them.
std::string folderName(const char *folder);

// The folder's full path as a user would type it ("" for the current
// folder): on Windows with its drive or as a UNC path, never with \\?\;
// elsewhere the absolute path.
std::string shownFolder(const char *folder);

// Makes the folder and the missing folders on its way; made gets those it
// made, outermost first. NotAFolder: a file of that name is in the way.
enum class FolderStatus { Ready, NotAFolder, Failed, Missing };
FolderStatus makeFolders(const char *path, std::vector<std::string> &made);
// What is there under the folder's name, making nothing: Ready, NotAFolder
// or Missing.
FolderStatus lookAtFolder(const char *path);
// Removes a folder, if it is empty.
bool removeFolder(const char *path);

// One run at a time writes in a folder ("" for the current one). The lock
// is the system's: it goes with the process however that ends, and no file
// is made for it. Busy: another norvex run holds it. Foreign: another
// program holds the system's lock on the folder. Unavailable: the system
// has no such lock there (why says what it answered), and the run goes on
// without one.
enum class LockStatus { Locked, Busy, Foreign, Unavailable };
LockStatus lockFolder(const char *folder, std::string &why);

// A file in a folder whose name equals the given one, letter case aside:
// its name as stored, its size, and whether it is a plain file.
struct ExistingFile {
    std::string name;
    std::uint64_t size = 0;
    bool regular = false;
};
bool findExisting(const char *name, ExistingFile &found);
// Counts the name as taken from now on, as if this run had made a file of
// it, without making one (a preview); false when it is taken already.
bool claimName(const char *name);
// Every name the folder held when it was first asked about ("" for the
// current folder, otherwise ending in a separator), and every name the tool
// made there since.
void forEachName(const char *folder, const std::function<void(std::string_view)> &visit);

// The working file: created only when no file of that name exists (letter
// case aside), written byte for byte, and held open until it is published
// under its final name or discarded. What is published is always the file
// this run wrote, whatever other programs do to its name meanwhile.
struct WorkFile;
enum class CreateStatus { Created, Exists, Failed };
CreateStatus createWorkFile(const char *name, WorkFile *&file);
bool writeWorkFile(WorkFile *file, const char *data, std::size_t size);
// Gives the working file the name to, never replacing a file; names that
// differ only in letter case are the same name. A file that others briefly
// hold open (a virus scanner, an indexer) is waited for, about a second.
// The file stays open. NameRefused: the file system will not hold a file of
// that name at all. Taken: the working file's name no longer leads to the
// file written (another program deleted or replaced it); nothing is
// published.
enum class PublishStatus { Done, TargetExists, NameRefused, Taken, Failed };
PublishStatus publishWorkFile(WorkFile *file, const char *to);
// Closes the file in every case; false when anything written was not stored.
bool closeWorkFile(WorkFile *file);
// Closes a file that could not be published, leaving it under the working
// file's own name for the user; false (and nothing left) when anything
// written was not stored.
bool keepWorkFile(WorkFile *file);
// Closes the file and removes it, if its name still leads to it.
void discardWorkFile(WorkFile *file);
bool removeFile(const char *name);

// Puts every file this run published in the folder on the disk: a run that
// says it is done has nothing left in the system's cache that a power cut
// could take. False when the system reports a failure.
bool makeDurable(const char *folder);

} // namespace platform
