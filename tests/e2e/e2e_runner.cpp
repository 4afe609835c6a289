// Runs the end-to-end table (cases.txt) against one build of the program:
// the native norvex, or norvex.exe under Wine. Each case runs in a fresh
// folder; its standard output, standard error, exit code and every file left
// in the folder are compared byte for byte with the table (every run's
// standard output starts with the banner, which the table defines once).
// The one thing that differs between builds is the console's line break,
// rendered for --windows. With --reference-program, generated listings are
// also split by that program and compared (differential_test.cpp); the
// conditions of real_conditions_test.cpp run too.
#include "cases.h"
#include "runner.h"
#include "tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>

namespace e2e {
namespace {

// With --rewrite: the expected outputs that differed, to be written into
// the table once every case has run.
struct Rewrite {
    int line; // of the stdout or stderr directive
    std::string stream;
    TableBlock block;
};
std::vector<Rewrite> rewrites;
bool rewriting = false;

// Writes each differing block into the table in place of the old one,
// last first so that the line numbers of the others hold.
int rewriteTable() {
    std::ifstream in(options.cases, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string text; std::getline(in, text);)
        lines.push_back(text);
    std::sort(rewrites.begin(), rewrites.end(),
              [](const Rewrite &a, const Rewrite &b) { return a.line > b.line; });
    for (const Rewrite &rewrite : rewrites) {
        auto directive = lines.begin() + (rewrite.line - 1);
        auto end = std::find(directive + 1, lines.end(), ".");
        std::vector<std::string> block = {rewrite.stream + (rewrite.block.raw ? " raw" : "")};
        block.insert(block.end(), rewrite.block.lines.begin(), rewrite.block.lines.end());
        lines.erase(directive, end);
        lines.insert(lines.begin() + (rewrite.line - 1), block.begin(), block.end());
    }
    std::ofstream out(options.cases, std::ios::binary);
    for (const std::string &line : lines)
        out << line << '\n';
    std::cerr << "e2e_runner: rewrote " << rewrites.size() << " blocks of " << options.cases
              << "; read the difference before committing it\n";
    return out ? 0 : 1;
}

class CaseTest : public testing::Test {
  public:
    CaseTest(Case c, std::string banner) : case_(std::move(c)), banner_(std::move(banner)) {}

    void TestBody() override {
        if (case_.caseSensitiveFolder && options.windows)
            GTEST_SKIP() << "Windows reaches one of the names that differ only in letter case";
        fs::path root = scratchFolder();
        fs::path work = root / "work";
        fs::create_directories(work);
        for (const std::string &dir : case_.dirs)
            fs::create_directories(work / dir);
        for (const auto &[name, bytes] : case_.inputs)
            support::writeFile(work / name, bytes);

        SCOPED_TRACE("case '" + case_.name + "' at cases.txt:" + std::to_string(case_.line));
        for (std::size_t i = 0; i < case_.runs.size(); ++i) {
            const Invocation &run = case_.runs[i];
            std::vector<std::string> argv = {run.faults ? options.faultsProgram : options.program};
            argv.insert(argv.end(), run.args.begin(), run.args.end());
            Outcome outcome =
                runProgram(argv, run.env, work / case_.cwd, root, options.emulator, run.input);
            SCOPED_TRACE("run " + std::to_string(i + 1));
            const fs::path folder = work / case_.cwd;
            const std::string out = banner_ + placeRunFolder(run.stdoutText, folder);
            const std::string err = placeRunFolder(run.stderrText, folder);
            expectConsole(outcome, run.exitCode, out, err);
            if (rewriting) noteRewrites(run, outcome, out, err, folder);
        }
        std::map<std::string, std::string> expected = case_.inputs;
        for (const auto &[name, bytes] : case_.outputs)
            expected[name] = bytes;
        expectFiles(expected, filesBelow(work));
        removeUnlessFailed(root);
    }

  private:
    // The blocks of this run that differ, spelt as the table spells them.
    void noteRewrites(const Invocation &run, const Outcome &outcome, const std::string &out,
                      const std::string &err, const fs::path &folder) {
        const std::string shown = placeRunFolder(RUN_FOLDER, folder);
        const std::string separator = placeRunFolder(RUN_SEPARATOR, folder);
        auto note = [&](int line, const char *stream, const std::string &got,
                        const std::string &expected, const std::string &prefix) {
            if (got == expected) return;
            if (line == 0 || got.compare(0, prefix.size(), prefix) != 0) {
                std::cerr << "e2e_runner: case " << case_.name << ": add its " << stream
                          << " by hand\n";
                return;
            }
            rewrites.push_back(
                {line, stream, tableBlockOf(got.substr(prefix.size()), shown, separator)});
        };
        note(run.stdoutLine, "stdout", outcome.out, out, banner_);
        note(run.stderrLine, "stderr", outcome.err, err, "");
    }

    // The run's folder and separator as the program shows them: the
    // absolute path natively; under Wine the same folder on drive Z:.
    static std::string placeRunFolder(std::string text, const fs::path &folder) {
        std::string path = folder.lexically_normal().string();
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        std::string separator = "/";
        if (options.windows) {
            for (char &c : path) {
                if (c == '/') c = '\\';
            }
            path = "Z:" + path;
            separator = "\\";
        }
        for (auto [token, value] : {std::pair<std::string_view, std::string_view>{RUN_FOLDER, path},
                                    {RUN_SEPARATOR, separator}}) {
            for (std::size_t at; (at = text.find(token)) != std::string::npos;)
                text.replace(at, token.size(), value);
        }
        return text;
    }

    Case case_;
    std::string banner_;
};

} // namespace
} // namespace e2e

int main(int argc, char **argv) {
    using namespace e2e;
#ifdef NORVEX_CASES_FILE
    options.cases = NORVEX_CASES_FILE;
#endif
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (flag == "--cases")
            options.cases = value();
        else if (flag == "--program")
            options.program = fs::absolute(value()).string();
        else if (flag == "--faults-program")
            options.faultsProgram = fs::absolute(value()).string();
        else if (flag == "--emulator")
            options.emulator = fs::absolute(value()).string();
        else if (flag == "--windows")
            options.windows = true;
        else if (flag == "--rewrite")
            rewriting = true;
        else if (flag == "--reference-program") {
            std::string path = value();
            if (!path.empty()) options.referenceProgram = fs::absolute(path).string();
        } else {
            std::cerr << "e2e_runner: unknown argument " << flag << "\n";
            return 2;
        }
    }
    Table table;
    try {
        table = readTable(options.cases);
    } catch (const std::exception &error) {
        std::cerr << "e2e_runner: " << error.what() << "\n";
        return 2;
    }
    for (const Case &c : table.cases) {
        testing::RegisterTest(
            "EndToEnd", c.name.c_str(), nullptr, nullptr, options.cases.c_str(), c.line,
            [c, banner = table.banner]() -> testing::Test * { return new CaseTest(c, banner); });
    }
    registerRealConditionTests();
    if (!options.referenceProgram.empty()) registerDifferentialTests();
    if (rewriting && options.windows) {
        std::cerr << "e2e_runner: --rewrite takes the native build's output\n";
        return 2;
    }
    int result = RUN_ALL_TESTS();
    return rewriting && !rewrites.empty() ? rewriteTable() : result;
}
