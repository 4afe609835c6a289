// How every part of the tool talks to the user: failures and warnings on
// standard error, progress on standard output unless the run is quiet.
#pragma once

#include "text/text.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

// How fail() puts its message together.
namespace reporting {
bool writeFailure(std::string_view message);
inline void appendPart(std::string &text, std::string_view part) { text += part; }
template <class Number, std::enable_if_t<std::is_integral_v<Number>, int> = 0>
void appendPart(std::string &text, Number number) {
    appendDecimal(text, static_cast<std::uint64_t>(number));
}
} // namespace reporting

// Writes "Failure: ", the parts (texts, and numbers in decimal) and a line
// break on standard error; returns false for the caller to pass on.
template <class... Parts> bool fail(const Parts &...parts) {
    std::string message = "Failure: ";
    (reporting::appendPart(message, parts), ...);
    message += '\n';
    return reporting::writeFailure(message);
}

void warn(std::string_view message);
// A progress or summary line, unless quiet.
void progress(std::string_view text);
// Only the thread that writes the files speaks (messages, warnings and
// progress); runTool names it. A report from any other thread is a fault
// of the program's, and stops it.
void speakFromThisThread();
// Reports that must come before any message: before the next message is
// written, this is called (once). Null forgets it.
void holdMessagesFor(std::function<void()> before);

// The failure of a run stopped by Ctrl-C or a signal, with what was
// finished; the run's exit code becomes INTERRUPTED_EXIT_CODE.
bool failInterrupted(std::uint64_t lines, std::uint64_t files);
constexpr int INTERRUPTED_EXIT_CODE = 130;
extern bool runInterrupted;

// A working file is already there: from an interrupted run, most likely.
bool failWorkFileExists();

// A name as it appears in a message: at most 300 bytes, cut between
// characters and ended with "..." when longer.
std::string shownName(std::string_view name);
