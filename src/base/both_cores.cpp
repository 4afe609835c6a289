/*
 * Runs two tasks on two threads, or both on this one when no thread can start, and picks a
 * line-aligned point that splits large text in half.
 */
#include "base/both_cores.h"

#include <exception>
#include <system_error>
#include <thread>

void onBothCores(const std::function<void()> &theirs, const std::function<void()> &mine) {
    std::exception_ptr failed;
    std::thread helper;
    try {
        helper = std::thread([&] {
            try {
                theirs();
            } catch (...) {
                failed = std::current_exception();
            }
        });
    } catch (const std::system_error &) {
        // No thread could be made, so theirs runs first here, and an exception from it skips mine.
        theirs();
        mine();
        return;
    }
    try {
        mine();
    } catch (...) {
        // Joins before rethrowing, since destroying a joinable std::thread terminates the process.
        helper.join();
        throw;
    }
    helper.join();
    if (failed) std::rethrow_exception(failed);
}

std::size_t secondHalfOf(std::string_view text) {
    if (text.size() < PARALLEL_BYTES) return text.size();
    // For 2 MiB of text, the second half begins just after the first newline at or past byte
    // 1,048,576.
    std::size_t lineEnd = text.find('\n', text.size() / 2);
    return lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
}
