/*
 * Sends failures and warnings to standard error and progress to standard output, and aborts when
 * any of them comes from a thread other than the speaker. A held report runs once before the next
 * failure or warning, but not before progress. failInterrupted also marks the run as interrupted.
 */
#include "base/report.h"

#include "base/process_state.h"
#include "platform/platform.h"
#include "text/text.h"
#include "text/unicode.h"

#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

bool runInterrupted = false;

namespace {

std::function<void()> &messageHold() {
    static std::function<void()> before;
    return before;
}

// The thread that speaks: the one that started the run and writes the
// files. Another thread hands what it has to say over to it.
std::thread::id &speaker() {
    // Captured on the first call, so the speaker defaults to whichever thread first reports or
    // calls speakFromThisThread.
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

void checkSpeaker() {
    if (std::this_thread::get_id() != speaker()) {
        platform::writeError("norvex: a report from a thread that does not write the files\n");
        std::abort();
    }
}

void writeMessage(std::string_view message) {
    checkSpeaker();
    // The hold is cleared before it runs, so it runs only once, and a message it writes itself
    // does not call it again.
    if (messageHold()) std::exchange(messageHold(), nullptr)();
    platform::writeError(message);
}

} // namespace

void holdMessagesFor(std::function<void()> before) { messageHold() = std::move(before); }

bool reporting::writeFailure(std::string_view message) {
    writeMessage(message);
    return false;
}

void warn(std::string_view message) { writeMessage(message); }

void progress(std::string_view text) {
    checkSpeaker();
    if (!quietMode) platform::writeOutput(text);
}

void speakFromThisThread() { speaker() = std::this_thread::get_id(); }

bool failInterrupted(std::uint64_t lines, std::uint64_t files) {
    runInterrupted = true;
    return fail("interrupted; ", lines, " lines in ", files, " files were finished.");
}

bool failWorkFileExists() {
    return fail("the working file ", WORK_FILE_NAME,
                " already exists; delete it if it is left from an interrupted run.");
}

std::string shownName(std::string_view name) {
    constexpr std::size_t LIMIT = 300;
    if (name.size() <= LIMIT) return std::string(name);
    // The name is cut to 297 bytes between characters, so with "..." it is at most 300 bytes.
    return std::string(utf8Head(name, LIMIT - 3)) + "...";
}
