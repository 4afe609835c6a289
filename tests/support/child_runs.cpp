/*
 * Runs test programs as child processes and reads back how they ended. runChild forks, points the
 * child's standard streams at files or /dev/null, changes to the folder, adds the environment
 * variables and execs; it then waits and reports the exit code, times and peak memory.
 * startWithPipe does the same setup but sends standard output into a pipe. The caller should read
 * the returned descriptor until end of file and only then call waitFor, because a child writing to
 * a full pipe blocks until it is read. Exit code 126 marks a child whose setup failed and 127 one
 * whose exec failed.
 */
#include "child_runs.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

// A file that cannot be opened inserts no bytes, so the result is an empty string rather than an
// error.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // Checked after the write, so both a failed open and a failed insertion throw.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// The pointers point into the buffers of words, so words must outlive them. The trailing null ends
// the list, as execv requires.
std::vector<char *> pointersTo(std::vector<std::string> &words) {
    std::vector<char *> pointers;
    for (std::string &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child: the stream fd from path, or from /dev/null.
bool redirect(int fd, const fs::path &path, int flags) {
    // Files that are created get mode 0644, and with the O_TRUNC that callers pass they start
    // empty.
    int opened = path.empty() ? open("/dev/null", flags) : open(path.c_str(), flags, 0644);
    return opened >= 0 && dup2(opened, fd) >= 0 && close(opened) == 0;
}

int exitCodeOf(int status) {
    // A child killed by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ChildResult runChild(const std::vector<std::string> &argv, const fs::path &folder,
                     const Streams &streams, const Environment &env) {
    // A local copy is needed because execv takes non-const char pointers and argv is const.
    std::vector<std::string> words = argv;
    std::vector<char *> pointers = pointersTo(words);
    // Flushes the parent's stdio buffers before fork, so that buffered output is not written
    // twice, once by each process.
    std::fflush(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        const int writing = O_WRONLY | O_CREAT | O_TRUNC;
        // Standard error is redirected only when a path is given; otherwise the child keeps the
        // parent's.
        if (!redirect(0, streams.in, O_RDONLY) || !redirect(1, streams.out, writing) ||
            (!streams.err.empty() && !redirect(2, streams.err, writing)) ||
            chdir(folder.c_str()) != 0)
            _exit(126);
        // setenv runs after fork, so the variables reach only the child.
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        // execv does no PATH search, so argv[0] must be a path. It returns only on failure.
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Retried when a signal interrupts the wait. The rusage it fills covers this child alone.
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    ChildResult result;
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.user = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
    result.system = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
    // ru_maxrss is read as kibibytes: 204800 gives 200 MiB.
    result.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    result.exitCode = exitCodeOf(status);
    return result;
}

pid_t startWithPipe(const std::vector<std::string> &argv, const fs::path &folder,
                    const fs::path &errPath, int &fd) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("cannot make a pipe");
    std::vector<std::string> words = argv;
    std::vector<char *> pointers = pointersTo(words);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // Standard output goes to the pipe's write end, and both original ends are then closed so
        // that only fd 1 holds it.
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        // Unlike runChild, an empty errPath here sends standard error to /dev/null.
        if (!redirect(2, errPath, O_WRONLY | O_CREAT | O_TRUNC) || chdir(folder.c_str()) != 0)
            _exit(126);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    // The parent closes its write end so that reading fd sees end of file once the child exits.
    close(ends[1]);
    fd = ends[0];
    return child;
}

int waitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return exitCodeOf(status);
}

// The views point into text, so text must outlive the result. A final LF adds no empty line:
// "a\r\nb\n" gives "a" and "b", while "a\n\nb" keeps the empty middle line.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t stop = text.find('\n');
        std::string_view line = text.substr(0, stop);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (stop == std::string_view::npos) break;
        text.remove_prefix(stop + 1);
    }
    return lines;
}

long long countInName(std::string_view name) {
    // At least one character must come before ".csv".
    if (name.size() < 5 || name.substr(name.size() - 4) != ".csv") return -1;
    name.remove_suffix(4);
    // A " (k)" suffix is dropped without checking what k holds: "list_40 (2).csv" gives 40.
    if (!name.empty() && name.back() == ')') {
        std::size_t open = name.rfind(" (");
        if (open == std::string_view::npos) return -1;
        name = name.substr(0, open);
    }
    std::size_t underscore = name.rfind('_');
    // A name with no underscore, or with nothing after it as in "list_.csv", gives -1. So does
    // "list_4x.csv", caught by the digit check below.
    if (underscore == std::string_view::npos || underscore + 1 == name.size()) return -1;
    std::string_view digits = name.substr(underscore + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return -1;
    return std::atoll(std::string(digits).c_str());
}

} // namespace support
