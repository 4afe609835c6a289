// POSIX side of the platform seam. It reproduces what the tool sees on
// Windows: backslashes separate path components, and neither creating nor
// renaming ever replaces a file whose name differs from the target only in
// letter case, compared as NTFS compares names.
#include "platform/platform.h"

#include "platform/faults.h"
#include "platform/platform_common.h"
#include "text/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iconv.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

std::string nativePath(const char *name) {
    std::string path(name);
    for (char &c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

bool writeAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

extern "C" void noteInterruption(int) { interruptRequested = true; }

} // namespace

void listFolder(const std::string &folder, const std::function<void(std::string_view)> &add) {
    if (DIR *listing = opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent *item = readdir(listing))
            add(item->d_name);
        closedir(listing);
    }
}

std::vector<std::string> commandLine(int argc, char **argv) { return {argv, argv + argc}; }

// One system call for each batch; a reader that has gone is no failure.
void writeStandardOutput(std::string_view text) {
    writeAll(STDOUT_FILENO, text.data(), text.size());
}

void writeStandardError(std::string_view text) {
    writeAll(STDERR_FILENO, text.data(), text.size());
}

std::uint64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// What Windows (and Wine) takes as the ANSI code page for the locale: the
// double-byte code page of a Japanese, Chinese or Korean locale, 1252
// otherwise.
unsigned ansiCodePage() {
    const char *locale = nullptr;
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        locale = std::getenv(name);
        if (locale != nullptr && *locale != '\0') break;
    }
    std::string_view language = locale == nullptr ? "" : locale;
    language = language.substr(0, language.find_first_of(".@"));
    if (language.rfind("ja", 0) == 0) return 932;
    if (language.rfind("ko", 0) == 0) return 949;
    if (language == "zh_TW" || language == "zh_HK" || language == "zh_MO") return 950;
    if (language.rfind("zh", 0) == 0) return 936;
    return 1252;
}

bool systemCodePage(unsigned number, CodePage &page) {
    std::string name = "CP" + std::to_string(number);
    iconv_t converter = iconv_open("UTF-32LE", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    bool singleByte = true;
    for (int byte = 0; byte < 256 && singleByte; ++byte) {
        char in = static_cast<char>(byte);
        unsigned char out[8] = {};
        char *inAt = &in;
        char *outAt = reinterpret_cast<char *>(out);
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
            // EINVAL: the byte starts a longer sequence, so this is no
            // single-byte code page.
            singleByte = errno == EILSEQ;
            page.characters[byte] = NO_CHARACTER;
        } else {
            page.characters[byte] = out[0] | (out[1] << 8) | (out[2] << 16);
        }
    }
    iconv_close(converter);
    page.number = number;
    return singleByte;
}

void watchInterruptions() {
    struct sigaction action {};
    action.sa_handler = noteInterruption;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void interruptionHandled() {}

bool os::ownConsole() { return false; }

void os::waitForEnter() {
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
    }
}

std::string os::indexName(const char *name) { return nativePath(name); }

OpenStatus os::openTest(const char *name) {
    // Non-blocking, so that naming a FIFO cannot hang the check.
    int fd = ::open(nativePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        bool missing = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ||
                       errno == ELOOP || errno == EINVAL;
        return missing ? OpenStatus::Missing : OpenStatus::Denied;
    }
    struct stat info {};
    bool folder = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(fd);
    return folder ? OpenStatus::Folder : OpenStatus::Opened;
}

bool findFileSize(const char *name, std::uint64_t &size) {
    struct stat info {};
    if (::stat(nativePath(name).c_str(), &info) != 0) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

struct InputFile {
    int fd = -1;
};

InputFile *openInput(const char *name) {
    int fd = ::open(nativePath(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return new InputFile{fd};
}

ReadStatus os::readBytes(InputFile *input, std::uint64_t offset, char *destination,
                         std::size_t capacity, std::size_t &count) {
    for (;;) {
        ssize_t got = ::pread(input->fd, destination, capacity, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ReadStatus::Error;
        count = static_cast<std::size_t>(got);
        return got == 0 ? ReadStatus::End : ReadStatus::Data;
    }
}

void closeInput(InputFile *input) {
    ::close(input->fd);
    delete input;
}

bool os::stampInput(InputFile *input, FileStamp &stamp) {
    struct stat info {};
    if (::fstat(input->fd, &info) != 0) return false;
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.written = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    stamp.changed = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    return true;
}

const std::int64_t os::STAMP_UNITS_PER_MS = 1000000;

std::int64_t stampDoubtMs(const FileStamp &stamp) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t nanoseconds = now.tv_sec * 1000000000LL + now.tv_nsec;
    return std::max(doubtMs(stamp.written, nanoseconds), doubtMs(stamp.changed, nanoseconds));
}

void os::sleepMs(std::uint64_t milliseconds) {
    timespec pause{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
    ::nanosleep(&pause, nullptr);
}

bool sameFile(const char *first, const char *second) {
    struct stat one {};
    struct stat two {};
    return ::stat(nativePath(first).c_str(), &one) == 0 &&
           ::stat(nativePath(second).c_str(), &two) == 0 && one.st_dev == two.st_dev &&
           one.st_ino == two.st_ino;
}

std::string folderName(const char *folder) {
    std::string name(folder);
    while (name.size() > 1 && (name.back() == '\\' || name.back() == '/'))
        name.pop_back();
    return name;
}

FolderStatus os::makeFolders(const char *path, std::vector<std::string> &made) {
    std::string native = nativePath(path);
    auto make = [&](const std::string &folder) {
        if (::mkdir(folder.c_str(), 0777) == 0) made.push_back(folder);
    };
    for (std::size_t at = native.find('/', 1); at != std::string::npos;
         at = native.find('/', at + 1)) {
        make(native.substr(0, at));
    }
    make(native);
    struct stat info {};
    if (::stat(native.c_str(), &info) != 0) return FolderStatus::Failed;
    return S_ISDIR(info.st_mode) ? FolderStatus::Ready : FolderStatus::NotAFolder;
}

std::string shownFolder(const char *folder) {
    std::string path = nativePath(folder);
    if (path.empty() || path[0] != '/') {
        std::string current(4096, '\0');
        while (::getcwd(current.data(), current.size()) == nullptr && errno == ERANGE)
            current.resize(current.size() * 2);
        current.resize(std::strlen(current.c_str()));
        path = path.empty() ? current : current + "/" + path;
    }
    // "." steps and separators at the end say nothing.
    for (std::size_t at; (at = path.find("/./")) != std::string::npos;)
        path.erase(at, 2);
    while (path.size() > 1 &&
           (path.back() == '/' || (path.size() > 2 && path.compare(path.size() - 2, 2, "/.") == 0)))
        path.erase(path.back() == '/' ? path.size() - 1 : path.size() - 2);
    return path;
}

FolderStatus lookAtFolder(const char *path) {
    struct stat info {};
    if (::stat(nativePath(path).c_str(), &info) != 0) return FolderStatus::Missing;
    return S_ISDIR(info.st_mode) ? FolderStatus::Ready : FolderStatus::NotAFolder;
}

bool removeFolder(const char *path) { return ::rmdir(nativePath(path).c_str()) == 0; }

namespace {

// Holds a name that only norvex runs use for the folder (an abstract
// socket, which the system drops with the process), so that a run can tell
// another norvex run from another program holding the folder's lock.
// Unknown where the system has no such names.
enum class RunMark { Taken, Held, Unknown };
RunMark markRun(const struct stat &folder) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return RunMark::Unknown;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    int length =
        std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "norVex-folder-%llx-%llx",
                      static_cast<unsigned long long>(folder.st_dev),
                      static_cast<unsigned long long>(folder.st_ino));
    socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    // Kept open to the end of the process.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0) return RunMark::Taken;
    int error = errno;
    ::close(fd);
    return error == EADDRINUSE ? RunMark::Held : RunMark::Unknown;
}

} // namespace

LockStatus os::lockFolder(const char *folder, std::string &why) {
    std::string path = nativePath(folder);
    // Kept open to the end of the process, which releases the lock.
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return LockStatus::Unavailable;
    }
    RunMark mark = markRun(info);
    if (mark == RunMark::Held) {
        ::close(fd);
        return LockStatus::Busy;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockStatus::Locked;
    int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) {
        why = std::strerror(error);
        return LockStatus::Unavailable;
    }
    return mark == RunMark::Taken ? LockStatus::Foreign : LockStatus::Busy;
}

bool os::describeExisting(const char *, const std::string &indexName, const std::string &stored,
                          ExistingFile &found) {
    found.name = FolderIndex::folderOf(indexName) + stored;
    struct stat info {};
    if (::lstat(found.name.c_str(), &info) != 0) return false;
    found.size = static_cast<std::uint64_t>(info.st_size);
    found.regular = S_ISREG(info.st_mode);
    return true;
}

namespace {

// Puts the files on the disk while the run goes on, every tenth of a
// second, so that the disk writes while the tool works and the flush at the
// end waits only for the last files.
class EarlyFlush {
  public:
    void start(const std::string &folder) {
        if (started_) return;
        started_ = true;
        fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            // Without the thread the flush at the end does all the work.
        }
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (
            !wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
            lock.unlock();
            ::syncfs(fd_);
            lock.lock();
        }
    }
    bool started_ = false;
    bool stopping_ = false;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

// Never destroyed: a run that ends meanwhile does not wait for the flush.
EarlyFlush &earlyFlush() {
    static EarlyFlush *flush = new EarlyFlush;
    return *flush;
}

} // namespace

struct os::WorkHandle {
    int fd = -1;
    std::string path;
    bool nameless = false; // made with O_TMPFILE: no name leads to it until it is published
    dev_t device = 0;
    ino_t inode = 0;
};

namespace {

// How this run makes its working files, decided by the first one: without
// a name where the file system can (ext4, xfs, btrfs, tmpfs), so that no
// other program can open, change or delete one while it is written; as
// temp.csv elsewhere.
enum class WorkMode { Undecided, Nameless, Named };
WorkMode workMode = WorkMode::Undecided;

// The permissions a file made now gets: what the umask leaves of 0666.
mode_t publishedMode() {
    static const mode_t mode = [] {
        mode_t mask = ::umask(022);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// The working file's name still leads to the file this run wrote.
bool stillOurs(const os::WorkHandle *file) {
    struct stat info {};
    return ::lstat(file->path.c_str(), &info) == 0 && info.st_dev == file->device &&
           info.st_ino == file->inode;
}

// Links exactly the file behind the descriptor to target: no other file can
// be published, whatever happens to the working file's name. The descriptor
// itself where the system lets this process link one (an administrator),
// else through its name in /proc.
int linkDescriptor(int fd, const std::string &target) {
    static bool emptyPathAllowed = true;
    if (emptyPathAllowed) {
        int linked = ::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH);
        if (linked == 0 || (errno != EPERM && errno != ENOENT && errno != EINVAL)) return linked;
        emptyPathAllowed = false;
    }
    std::string own = "/proc/self/fd/";
    appendDecimal(own, static_cast<std::uint64_t>(fd));
    return ::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
}

// Where /proc is missing or hard links are not kept: check the name, then
// rename it without replacing anything.
int renameChecked(const os::WorkHandle *file, const std::string &target) {
    if (!stillOurs(file)) {
        errno = ESTALE;
        return -1;
    }
    const char *source = file->path.c_str();
    int result = ::renameat2(AT_FDCWD, source, AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without an atomic no-replace rename: a hard link
        // fails on an existing target just the same.
        result = ::link(source, target.c_str());
        if (result == 0) ::unlink(source);
    }
    return result;
}

// A file without a name in the working file's folder; -1 with errno set.
int createNameless(const std::string &path) {
    std::string folder = FolderIndex::folderOf(path);
    return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                  publishedMode());
}

// The working file under its name. Nobody but the administrator can open it
// while it is written: it has no permissions until it is published.
CreateStatus createNamed(const std::string &path, os::WorkHandle *&handle) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    if (fd < 0) return errno == EEXIST ? CreateStatus::Exists : CreateStatus::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return CreateStatus::Failed;
    }
    handle = new os::WorkHandle{fd, path, false, info.st_dev, info.st_ino};
    return CreateStatus::Created;
}

} // namespace

CreateStatus os::createWorkFile(const char *, const std::string &path, WorkHandle *&handle) {
    if (workMode != WorkMode::Named) {
        int fd = createNameless(path);
        if (fd >= 0) {
            // Publishing links the descriptor through /proc.
            if (workMode == WorkMode::Undecided && ::access("/proc/self/fd", X_OK) != 0) {
                ::close(fd);
                workMode = WorkMode::Named;
                return createNamed(path, handle);
            }
            workMode = WorkMode::Nameless;
            handle = new WorkHandle{fd, path, true};
            return CreateStatus::Created;
        }
        // Only a file system (or a kernel) without nameless files makes the
        // run use the name; any other error is the folder's.
        bool unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        if (workMode == WorkMode::Nameless || !unsupported) return CreateStatus::Failed;
        workMode = WorkMode::Named;
    }
    return createNamed(path, handle);
}

bool os::writeAll(WorkHandle *handle, const char *data, std::size_t size) {
    return platform::writeAll(handle->fd, data, size);
}

#ifdef NORVEX_FAULTS
PublishStatus os::playWorkTaken(WorkHandle *handle) {
    // What another program does: the working file deleted and a file of its
    // own put in its place.
    if (handle->nameless) {
        // No program can reach a file without a name; the test plays what
        // a lost descriptor would leave.
        ::close(handle->fd);
        handle->fd = -1;
    } else {
        ::unlink(handle->path.c_str());
    }
    int forged = ::open(handle->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (forged >= 0) {
        platform::writeAll(forged, FORGED_LINE, sizeof FORGED_LINE - 1);
        ::close(forged);
    }
    // A named working file's publication finds it out by itself.
    return handle->nameless ? PublishStatus::Taken : PublishStatus::Done;
}
#endif

os::Published os::publishWorkFile(WorkHandle *handle, const char *, const std::string &target) {
    if (handle->nameless) {
        if (linkDescriptor(handle->fd, target) == 0) {
            earlyFlush().start(FolderIndex::folderOf(target));
            return {PublishStatus::Done, true};
        }
        if (errno == EEXIST) return {PublishStatus::TargetExists};
        int error = errno;
        bool refused = error == ENAMETOOLONG || error == EILSEQ || error == EINVAL;
        return {refused ? PublishStatus::NameRefused : PublishStatus::Failed};
    }
    // Nobody may write into the file once it has a name others can open.
    if (::fchmod(handle->fd, publishedMode()) != 0) return {PublishStatus::Failed};
    int result = linkDescriptor(handle->fd, target);
    if (result == 0) {
        bool ours = stillOurs(handle);
        if (ours) ::unlink(handle->path.c_str());
        return {PublishStatus::Done, ours};
    }
    if (errno != EEXIST) {
        struct stat info {};
        // A file no name leads to any more was deleted by someone else.
        if (::fstat(handle->fd, &info) == 0 && info.st_nlink == 0) return {PublishStatus::Taken};
        result = renameChecked(handle, target);
        if (result == 0) return {PublishStatus::Done, true};
    }
    // Someone else made the name meanwhile, or the publication failed.
    if (errno == EEXIST) return {PublishStatus::TargetExists};
    int error = errno;
    if (error == ESTALE) return {PublishStatus::Taken};
    bool refused = error == ENAMETOOLONG || error == EILSEQ || error == EINVAL;
    return {refused ? PublishStatus::NameRefused : PublishStatus::Failed};
}

bool os::closeWorkFile(WorkHandle *handle) {
    bool closed = handle->fd < 0 || ::close(handle->fd) == 0;
    delete handle;
    return closed;
}

bool os::keepWorkFile(WorkHandle *handle, bool stored) {
    bool named = !handle->nameless;
    if (handle->nameless && stored && handle->fd >= 0)
        named = linkDescriptor(handle->fd, handle->path) == 0;
    if (handle->fd >= 0 && ::close(handle->fd) != 0) stored = false;
    handle->fd = -1;
    if (named && !stored) ::unlink(handle->path.c_str());
    delete handle;
    return named && stored;
}

bool os::discardWorkFile(WorkHandle *handle) {
    bool removed = false;
    if (handle->nameless) {
        // Closing is removing: nothing else leads to the file.
        removed = handle->fd >= 0;
    } else {
        removed = stillOurs(handle) && ::unlink(handle->path.c_str()) == 0;
    }
    if (handle->fd >= 0) ::close(handle->fd);
    delete handle;
    return removed;
}

bool os::makeDurable(const char *folder) {
    earlyFlush().stop();
    std::string path = nativePath(folder);
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // One call for the folder's whole file system: far cheaper than a flush
    // of each file, and it takes the folder's own entries along.
    bool flushed = ::syncfs(fd) == 0;
    ::close(fd);
    return flushed;
}

bool os::removeFile(const char *name) { return ::unlink(nativePath(name).c_str()) == 0; }

} // namespace platform
