// The end-to-end table: cases.txt read into cases. The format is described
// at the top of cases.txt.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// One run of the program in a case's folder, and what it must print.
struct Invocation {
    std::vector<std::string> args;
    bool faults = false;
    std::vector<std::pair<std::string, std::string>> env;
    int exitCode = 0;
    std::string stdoutText; // after the banner, which every run prints first
    std::string stderrText;
    std::string input; // its standard input; empty: at its end at once
    // Where the stdout and stderr directives stand in cases.txt (0: not
    // given), for rewriting them.
    int stdoutLine = 0;
    int stderrLine = 0;
};

struct Case {
    std::string name;
    int line = 0;
    std::vector<Invocation> runs = {Invocation{}};
    std::vector<std::string> dirs;
    std::string cwd; // below the case's folder, where the program runs
    // Files that only a folder telling letter case apart can hold: Windows
    // (and Wine) reach just one of them, so the case is for the native build.
    bool caseSensitiveFolder = false;
    std::map<std::string, std::string> inputs;
    std::map<std::string, std::string> outputs;
};

struct Table {
    std::vector<Case> cases;
    std::string banner; // the text defined as "banner"
};

// What {folder} and {sep} stand for until a run puts in its folder (see
// placeRunFolder in the runner).
constexpr const char RUN_FOLDER[] = "\x01folder\x01";
constexpr const char RUN_SEPARATOR[] = "\x01sep\x01";

// Throws std::runtime_error, naming the line, for a table it cannot read.
Table readTable(const std::string &path);

// The progress lines of a run that groups count lines, as {tokenized N}
// stands for them: "  0 lines tokenized. " and a CR for every hundred
// below count, then "  COUNT lines tokenized." (the block adds the LF).
std::string tokenizedText(std::size_t count);

// Text as a block of the table spells it, for rewriting expected output:
// escapes for what is not plain text, {tokenized N} for whole progress
// lines, and {folder} (and {sep}) for the run's folder as shown.
struct TableBlock {
    bool raw = false; // no LF after each line
    std::vector<std::string> lines;
};
TableBlock tableBlockOf(const std::string &text, const std::string &folder,
                        const std::string &separator);

} // namespace e2e
