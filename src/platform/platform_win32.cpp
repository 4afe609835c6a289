// Win32 side of the platform seam. Names arrive as UTF-8 and reach the
// system through the wide API as full "\\?\" paths, so neither the ANSI code
// page nor the 260-character path limit gets in the way; files are read and
// written byte for byte.
#include "platform/platform.h"

#include "platform/faults.h"
#include "platform/platform_common.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

namespace platform {
namespace {

std::wstring wideOf(std::string_view text) {
    std::u16string units = utf16Of(text);
    return std::wstring(units.begin(), units.end());
}

std::string utf8OfWide(const wchar_t *text) {
    std::u16string units;
    for (; *text != 0; ++text)
        units += static_cast<char16_t>(*text);
    return utf8Of(units);
}

// The full path of a name, in the form that the wide functions take at any
// length and without reinterpreting it.
std::wstring widePath(const char *name) {
    std::wstring relative = wideOf(name);
    DWORD needed = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return relative;
    std::wstring full(needed, L'\0');
    DWORD length = GetFullPathNameW(relative.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return relative;
    full.resize(length);
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool isMissingError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE: return true;
    default: return false;
    }
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openForReading(const std::wstring &path) {
    return CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether the handle is a console, asked once per run: each question is a
// round trip to the console host.
bool isConsole(DWORD which) {
    static int known[2] = {-1, -1};
    int &answer = known[which == STD_ERROR_HANDLE ? 1 : 0];
    if (answer < 0) {
        HANDLE handle = GetStdHandle(which);
        DWORD mode = 0;
        answer =
            handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
    }
    return answer == 1;
}

void writeConsole(DWORD which, std::FILE *stream, std::string_view text) {
    if (isConsole(which)) {
        std::string lines;
        for (char c : text) {
            if (c == '\n') lines += '\r';
            lines += c;
        }
        std::wstring wide = wideOf(lines);
        DWORD written = 0;
        WriteConsoleW(GetStdHandle(which), wide.data(), static_cast<DWORD>(wide.size()), &written,
                      nullptr);
        return;
    }
    // Redirected: the UTF-8 bytes, through the C runtime's text stream.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

HANDLE interruptionHandledEvent = nullptr;

BOOL WINAPI noteInterruption(DWORD event) {
    interruptRequested = true;
    // Windows ends the process once this returns from a closing console:
    // give the tool a moment to remove its working file first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        if (interruptionHandledEvent != nullptr)
            WaitForSingleObject(interruptionHandledEvent, 4000);
    }
    return TRUE;
}

} // namespace

void listFolder(const std::string &folder, const std::function<void(std::string_view)> &add) {
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW(widePath((folder + "*").c_str()).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        add(utf8OfWide(entry.cFileName));
        // Short names too, for a name that matches one stands for that file.
        if (entry.cAlternateFileName[0] != 0) add(utf8OfWide(entry.cAlternateFileName));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

std::vector<std::string> commandLine(int, char **) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(utf8OfWide(words[i]));
    LocalFree(words);
    return arguments;
}

void writeStandardOutput(std::string_view text) { writeConsole(STD_OUTPUT_HANDLE, stdout, text); }

void writeStandardError(std::string_view text) { writeConsole(STD_ERROR_HANDLE, stderr, text); }

std::uint64_t monotonicMilliseconds() { return GetTickCount64(); }

unsigned ansiCodePage() { return GetACP(); }

bool systemCodePage(unsigned number, CodePage &page) {
    CPINFO info{};
    if (!GetCPInfo(number, &info) || info.MaxCharSize != 1) return false;
    for (int byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        wchar_t out = 0;
        int got = MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, &in, 1, &out, 1);
        page.characters[byte] = got == 1 ? static_cast<char32_t>(out) : NO_CHARACTER;
    }
    page.number = number;
    return true;
}

void watchInterruptions() {
    interruptionHandledEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(noteInterruption, TRUE);
}

void interruptionHandled() {
    if (interruptionHandledEvent != nullptr) SetEvent(interruptionHandledEvent);
}

std::string os::indexName(const char *name) { return name; }

OpenStatus os::openTest(const char *name) {
    std::wstring path = widePath(name);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return OpenStatus::Folder;
    HANDLE handle = openForReading(path);
    if (handle == INVALID_HANDLE_VALUE)
        return isMissingError(GetLastError()) ? OpenStatus::Missing : OpenStatus::Denied;
    CloseHandle(handle);
    return OpenStatus::Opened;
}

bool findFileSize(const char *name, std::uint64_t &size) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(widePath(name).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    return true;
}

struct InputFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

InputFile *openInput(const char *name) {
    HANDLE handle = openForReading(widePath(name));
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return new InputFile{handle};
}

ReadStatus os::readBytes(InputFile *input, std::uint64_t offset, char *destination,
                         std::size_t capacity, std::size_t &count) {
    DWORD request = capacity > (1u << 30) ? (1u << 30) : static_cast<DWORD>(capacity);
    DWORD got = 0;
    // On a handle opened for plain reading the offset is taken as given,
    // and a read at or past the end gives 0 bytes or ERROR_HANDLE_EOF.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (!ReadFile(input->handle, destination, request, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            count = 0;
            return ReadStatus::End;
        }
        return ReadStatus::Error;
    }
    count = got;
    return got == 0 ? ReadStatus::End : ReadStatus::Data;
}

void closeInput(InputFile *input) {
    CloseHandle(input->handle);
    delete input;
}

namespace {

std::int64_t ticksOf(const FILETIME &time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

bool identityOf(const char *name, BY_HANDLE_FILE_INFORMATION &info) {
    HANDLE handle = openForReading(widePath(name));
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return known;
}

} // namespace

bool os::stampInput(InputFile *input, FileStamp &stamp) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(input->handle, &info)) return false;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.written = ticksOf(info.ftLastWriteTime);
    stamp.changed = 0;
    return true;
}

const std::int64_t os::STAMP_UNITS_PER_MS = 10000;

std::int64_t stampDoubtMs(const FileStamp &stamp) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return doubtMs(stamp.written, ticksOf(now));
}

void os::sleepMs(std::uint64_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

bool sameFile(const char *first, const char *second) {
    BY_HANDLE_FILE_INFORMATION one{}, two{};
    return identityOf(first, one) && identityOf(second, two) &&
           one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
           one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
}

std::string folderName(const char *folder) {
    std::wstring given = wideOf(folder);
    DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    DWORD length = needed == 0 ? 0 : GetFullPathNameW(given.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return folder;
    full.resize(length);
    // A root keeps its separator: "C:\", "\\server\share\".
    std::size_t root = 3;
    if (full.rfind(L"\\\\", 0) == 0) {
        std::size_t server = full.find(L'\\', 2);
        std::size_t share = server == std::wstring::npos ? server : full.find(L'\\', server + 1);
        root = share == std::wstring::npos ? full.size() : share + 1;
    }
    while (full.size() > root && full.back() == L'\\')
        full.pop_back();
    return utf8OfWide(full.c_str());
}

std::string shownFolder(const char *folder) {
    std::string full = folderName(*folder == '\0' ? "." : folder);
    if (full.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + full.substr(8);
    if (full.rfind("\\\\?\\", 0) == 0) return full.substr(4);
    return full;
}

FolderStatus lookAtFolder(const char *path) {
    DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FolderStatus::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderStatus::Ready : FolderStatus::NotAFolder;
}

bool removeFolder(const char *path) { return RemoveDirectoryW(widePath(path).c_str()); }

FolderStatus os::makeFolders(const char *path, std::vector<std::string> &made) {
    std::wstring full = widePath(path);
    // The folders below the root: after "\\?\C:\" or "\\?\UNC\server\share\"
    // (a path that did not become a full one is made as it is).
    std::size_t start = std::wstring::npos;
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        start = full.find(L'\\', full.find(L'\\', 8) + 1);
    } else if (full.rfind(L"\\\\?\\", 0) == 0) {
        start = full.find(L'\\', 4);
    }
    auto make = [&](const std::wstring &folder) {
        if (CreateDirectoryW(folder.c_str(), nullptr)) made.push_back(utf8OfWide(folder.c_str()));
    };
    for (std::size_t at = start == std::wstring::npos ? start : full.find(L'\\', start + 1);
         at != std::wstring::npos; at = full.find(L'\\', at + 1)) {
        make(full.substr(0, at));
    }
    make(full);
    DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return FolderStatus::Failed;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FolderStatus::Ready : FolderStatus::NotAFolder;
}

LockStatus os::lockFolder(const char *folder, std::string &why) {
    // A named mutex for the folder's full path, letter case aside: the
    // system closes it with the process, however that ends.
    std::wstring path = widePath(*folder == 0 ? "." : folder);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(foldedNameHash(utf8OfWide(path.c_str()))));
    std::wstring name = L"Global\\norVex-folder-" + wideOf(hex);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        // Another user's run made the mutex, and this one may not open it.
        if (GetLastError() == ERROR_ACCESS_DENIED) return LockStatus::Busy;
        why = "the system made no lock: error " + std::to_string(GetLastError());
        return LockStatus::Unavailable;
    }
    DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return LockStatus::Locked;
    DWORD error = GetLastError();
    CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT) return LockStatus::Busy;
    why = "the system made no lock: error " + std::to_string(error);
    return LockStatus::Unavailable;
}

bool os::describeExisting(const char *name, const std::string &, const std::string &,
                          ExistingFile &found) {
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW(widePath(name).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    std::string_view given(name);
    found.name = FolderIndex::folderOf(given) + utf8OfWide(entry.cFileName);
    found.size = (static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    // Found by its short name: another file's, never the same content.
    found.regular = !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    foldNameCase(found.name) == foldNameCase(given);
    return true;
}

struct os::WorkHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::string name;
};

namespace {

// Marks the open file for deletion: it goes when its handle closes, under
// whatever name it has.
bool deleteOnClose(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition);
}

// Renames the open file itself: whatever happens to names meanwhile, the
// file published is this one.
bool renameHandle(HANDLE handle, const std::wstring &target) {
    std::size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, target.c_str(), nameBytes + sizeof(wchar_t));
    return SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size()));
}

// The full names of the files this run published, for makeDurable.
std::vector<std::wstring> &publishedNames() {
    static std::vector<std::wstring> names;
    return names;
}

#ifdef NORVEX_FAULTS
void forgeWorkFile(os::WorkHandle *file) {
    deleteOnClose(file->handle);
    CloseHandle(file->handle);
    file->handle = INVALID_HANDLE_VALUE;
    HANDLE forged = CreateFileW(widePath(file->name.c_str()).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (forged == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    WriteFile(forged, FORGED_LINE, sizeof FORGED_LINE - 1, &done, nullptr);
    CloseHandle(forged);
}
#endif

} // namespace

CreateStatus os::createWorkFile(const char *name, const std::string &, WorkHandle *&handle) {
    // DELETE access, and no delete sharing: nobody else can delete or
    // rename the file while the tool holds it.
    HANDLE opened = CreateFileW(widePath(name).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? CreateStatus::Exists
                                                                           : CreateStatus::Failed;
    }
    handle = new WorkHandle{opened, name};
    return CreateStatus::Created;
}

bool os::writeAll(WorkHandle *handle, const char *data, std::size_t size) {
    while (size > 0) {
        DWORD request = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(handle->handle, data, request, &done, nullptr) || done == 0) return false;
        data += done;
        size -= done;
    }
    return true;
}

#ifdef NORVEX_FAULTS
PublishStatus os::playWorkTaken(WorkHandle *handle) {
    // The handle keeps others from taking the file while it is open; the
    // test plays what a lost handle would leave.
    forgeWorkFile(handle);
    return PublishStatus::Taken;
}
#endif

os::Published os::publishWorkFile(WorkHandle *handle, const char *to, const std::string &) {
    std::wstring target = widePath(to);
    // Scanners and indexers hold new files open for a moment.
    constexpr int ATTEMPTS = 20;
    constexpr DWORD PAUSE_MS = 50;
    for (int attempt = 1;; ++attempt) {
        if (renameHandle(handle->handle, target)) {
            publishedNames().push_back(std::move(target));
            return {PublishStatus::Done, true};
        }
        DWORD error = GetLastError();
        // Only a name that is really there is taken (and stays claimed); a
        // device name says "exists" too, and no number would ever be free.
        if ((error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) &&
            GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
            return {PublishStatus::TargetExists};
        bool transient = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
        if (transient && attempt < ATTEMPTS) {
            flushOutput(); // nothing held back while the tool waits
            Sleep(PAUSE_MS);
            continue;
        }
        bool refused = error == ERROR_INVALID_NAME || error == ERROR_BAD_DEV_TYPE ||
                       error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_DIRECTORY;
        return {refused ? PublishStatus::NameRefused : PublishStatus::Failed};
    }
}

bool os::closeWorkFile(WorkHandle *handle) {
    bool closed = handle->handle == INVALID_HANDLE_VALUE || CloseHandle(handle->handle);
    delete handle;
    return closed;
}

bool os::keepWorkFile(WorkHandle *handle, bool stored) {
    if (!stored) {
        discardWorkFile(handle);
        return false;
    }
    std::wstring name = widePath(handle->name.c_str());
    bool closed = closeWorkFile(handle);
    if (!closed) DeleteFileW(name.c_str());
    return closed;
}

bool os::discardWorkFile(WorkHandle *handle) {
    bool removed = false;
    if (handle->handle != INVALID_HANDLE_VALUE) {
        removed = deleteOnClose(handle->handle);
        CloseHandle(handle->handle);
    }
    delete handle;
    return removed;
}

bool os::ownConsole() {
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return false;
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
}

void os::waitForEnter() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char byte = 0;
    DWORD got = 0;
    while (ReadFile(input, &byte, 1, &got, nullptr) && got == 1 && byte != '\n') {
    }
}

bool os::makeDurable(const char *) {
    // Windows flushes a volume only for an administrator, so each file is
    // flushed on its own; the waits for the disk overlap on a few threads.
    std::vector<std::wstring> &names = publishedNames();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto flushSome = [&] {
        for (std::size_t i; (i = next++) < names.size() && !failed;) {
            HANDLE file = CreateFileW(names[i].c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            // A file another program removed or holds meanwhile is its own.
            if (file == INVALID_HANDLE_VALUE) continue;
            if (!FlushFileBuffers(file)) failed = true;
            CloseHandle(file);
        }
    };
    std::vector<std::thread> helpers;
    for (int k = 1; k < 4 && names.size() > 16 * static_cast<std::size_t>(k); ++k)
        helpers.emplace_back(flushSome);
    flushSome();
    for (std::thread &helper : helpers)
        helper.join();
    names.clear();
    return !failed;
}

bool os::removeFile(const char *name) { return DeleteFileW(widePath(name).c_str()); }

} // namespace platform
