/*
 * Runs the program under test as a child process and checks what it printed and the files it left
 * against expectations. runProgram puts the emulator in front of argv, sets the locale, sends the
 * streams to files in the captures folder and reads them back into an Outcome. expectConsole
 * compares that Outcome, turning expected text into CR LF when the shared options mark a Windows
 * program, and expectFiles compares maps built by filesBelow. Every comparison goes through
 * visible, so a difference in line breaks or control bytes shows in the failure message.
 */
#include "runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace e2e {

Options options;

Outcome runProgram(std::vector<std::string> argv, const support::Environment &env,
                   const fs::path &work, const fs::path &captures, const std::string &emulator,
                   const std::string &input) {
    if (!emulator.empty()) argv.insert(argv.begin(), emulator);
    // Under Wine, Windows names reach the Linux disk as UTF-8 bytes only in
    // a UTF-8 locale; the host's locale plays no part.
    support::Environment variables = {{"LC_ALL", "C.UTF-8"}};
    variables.insert(variables.end(), env.begin(), env.end());
    // The Wine starter keeps its own locale but for one it is told.
    for (const auto &[name, value] : env) {
        if (name == "LC_ALL") variables.emplace_back("NORVEX_WINE_LOCALE", value);
    }
    support::Streams streams{captures / "stdout", captures / "stderr", {}};
    // With empty input no stdin file is written and streams.in stays empty.
    if (!input.empty()) {
        streams.in = captures / "stdin";
        support::writeFile(streams.in, input);
    }
    Outcome outcome;
    outcome.exitCode = support::runChild(argv, work, streams, variables).exitCode;
    outcome.out = support::readFile(streams.out);
    outcome.err = support::readFile(streams.err);
    return outcome;
}

std::map<std::string, std::string> filesBelow(const fs::path &root) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            // Keys are relative paths with forward slashes, e.g. root/a/b.txt gives "a/b.txt", so
            // expected names read the same on every platform.
            files[entry.path().lexically_relative(root).generic_string()] =
                support::readFile(entry.path());
        }
    }
    return files;
}

fs::path scratchFolder() {
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern names the new folder on success.
    std::string pattern = (fs::temp_directory_path() / "norvex-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    return pattern;
}

void removeUnlessFailed(const fs::path &root) {
    // HasFailure looks at the current test, so this must run inside it or its teardown.
    if (!testing::Test::HasFailure())
        fs::remove_all(root);
    else
        std::cerr << "left for inspection: " << root << "\n";
}

std::string visible(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // LF keeps a real newline after its mark, so "a\r\n" shows as "a{CR}{LF}" and the message
        // stays in lines.
        if (c == '\n')
            out += "{LF}\n";
        else if (c == '\r')
            out += "{CR}";
        else if (c < 0x20 || c >= 0x7f) {
            // Eight bytes hold "{xNN}" and its NUL; e.g. byte 0xE9 shows as "{xE9}".
            char hex[8];
            std::snprintf(hex, sizeof hex, "{x%02X}", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

std::string consoleText(const std::string &text) {
    if (!options.windows) return text;
    std::string rendered;
    for (char c : text) {
        if (c == '\n') rendered += '\r';
        rendered += c;
    }
    return rendered;
}

void expectConsole(const Outcome &outcome, int exitCode, const std::string &out,
                   const std::string &err) {
    EXPECT_EQ(outcome.exitCode, exitCode);
    EXPECT_EQ(visible(outcome.out), visible(consoleText(out))) << "standard output";
    EXPECT_EQ(visible(outcome.err), visible(consoleText(err))) << "standard error";
}

void expectFiles(const std::map<std::string, std::string> &expected,
                 const std::map<std::string, std::string> &actual) {
    for (const auto &[name, bytes] : expected) {
        auto found = actual.find(name);
        if (found == actual.end()) {
            ADD_FAILURE() << "missing file " << name;
            continue;
        }
        EXPECT_EQ(visible(found->second), visible(bytes)) << "file " << name;
    }
    // Files left behind but not expected fail too, with their content shown.
    for (const auto &[name, bytes] : actual) {
        if (!expected.count(name))
            ADD_FAILURE() << "unexpected file " << name << ":\n" << visible(bytes);
    }
}

} // namespace e2e
