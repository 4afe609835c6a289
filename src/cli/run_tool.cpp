#include "cli/run_tool.h"

#include "base/process_state.h"
#include "base/report.h"
#include "input/input_file.h"
#include "platform/platform.h"
#include "split/group_writer.h"
#include "text/text.h"

#include <cstring>

namespace {

constexpr const char BANNER[] =
    "norVex " NORVEX_VERSION " - one CSV file for every directory of a file listing\n"
    "Cuts large listings by path; every line lands in exactly one file.\n"
    "Written by the norVex developers.\n"
    "\n";

// The usage text, piece by piece, as users and their scripts know it. Its
// old wording is kept on purpose, typos included ("am existing",
// "seperator"): do not mend them.
constexpr const char *USAGE_PIECES[] = {
    "Usage:\n",
    "  NORVEX csv_filename [/QUIET]\n",
    "\n",
    "Switches and arguments:\n",
    "  /QUIET = Prevent the tool from printing anything but header info and\n",
    "           possible error messages.\n",
    "  /CODEPAGE:nnn = Read a listing that is not UTF-8 in code page nnn (default:\n",
    "           the ANSI code page; 850 or 437 for a DIR listing from cmd).\n",
    "  /HEADER = The first line (two after a #TYPE line) is a header: it starts\n",
    "           every output file and is neither sorted nor counted.\n",
    "  /COLUMN:name or /COLUMN:n = The path is in that CSV field: a name from\n",
    "           the header (implies /HEADER) or a number from 1.\n",
    "  /BOM = Start the files of a UTF-8 listing with a byte-order mark (Excel).\n",
    "  /OUT:folder = Write the output files into that folder (made when missing)\n",
    "           instead of the current one.\n",
    "  /DEPTH:n = One file for each folder n levels below the drive, holding\n",
    "           its files and those of all its subfolders.\n",
    "  /LIST = Show the files the run would write, and write none.\n",
    "\n",
    "Description:\n",
    "  norVex cuts am existing csv file into smaller csv files by looking\n",
    "  at the path of the particular csv entry. norVex will generate any\n",
    "  number of files with a name pattern that resembles the pattern of\n",
    "  the original path for the csv entry. Underscore is used as seperator.\n",
    "\n",
    "Examples:\n",
    "  NORVEX GardenShowArchive_Lumastrip_90765.csv\n",
    "  norvex BirdWatches-CD23_7915.csv /quiet\n",
};

bool asksForHelp(const std::string &argument) { return argument == "/?" || argument == "--help"; }

// The value of a switch "/NAME:value" (NAME in any letter case), if the
// argument is that switch.
bool switchValue(const std::string &argument, std::string_view name, std::string &value) {
    if (argument.size() <= name.size() || argument[name.size()] != ':' ||
        foldAsciiCase(argument.substr(0, name.size())) != name)
        return false;
    value = argument.substr(name.size() + 1);
    return true;
}

// The number after "/CODEPAGE:", if it names a code page the tool can read.
bool takeCodePage(const std::string &digits, RunOptions &options) {
    unsigned number = 0;
    bool wellFormed = !digits.empty() && digits.size() <= 5 &&
                      digits.find_first_not_of("0123456789") == std::string::npos;
    if (wellFormed) number = static_cast<unsigned>(std::stoul(digits));
    CodePage page;
    if (number == 0 || !codePageUsable(number, page)) {
        return fail("unknown code page " + shownName(digits) +
                    "; use one such as 1252, 850 or 437, 932, 936, 949 or 950, or 65001 "
                    "for UTF-8.");
    }
    options.codePage = number;
    return true;
}

bool takeOutputFolder(const std::string &folder, RunOptions &options) {
    if (trimmed(folder).empty()) return fail("/OUT needs a folder, as in /OUT:parts.");
    options.outputFolder = folder;
    return true;
}

// How many folders deep the groups go: a whole number from 1.
bool takeDepth(const std::string &digits, RunOptions &options) {
    std::string_view text = trimmed(digits);
    bool number = !text.empty() && text.size() <= 9 &&
                  text.find_first_not_of("0123456789") == std::string_view::npos &&
                  text.find_first_not_of('0') != std::string_view::npos;
    if (text.empty()) return fail("/DEPTH needs a number of folders from 1, as in /DEPTH:2.");
    if (!number) return fail("depth ", shownName(digits), " is no whole number from 1.");
    options.depth = std::stoul(std::string(text));
    return true;
}

// A column by its header name, or by its number from 1.
bool takeColumn(const std::string &column, RunOptions &options) {
    options.columnName.clear();
    options.columnNumber = 0;
    std::string_view text = trimmed(column);
    if (text.empty()) {
        return fail("/COLUMN needs a column name from the header or a number from 1, "
                    "as in /COLUMN:FullName.");
    }
    if (text.find_first_not_of("0123456789") != std::string_view::npos) {
        options.columnName = text;
        options.header = true;
        return true;
    }
    bool fits = text.size() <= 9 && text.find_first_not_of('0') != std::string_view::npos;
    if (!fits) return fail("column " + shownName(column) + " is no number from 1.");
    options.columnNumber = std::stoul(std::string(text));
    return true;
}

// Every switch, wherever it stands and in any letter case; the last of a
// switch given twice counts. Argument 1 stays the listing, whatever it
// holds. False after a failure message.
bool parseSwitches(const std::vector<std::string> &arguments, RunOptions &options) {
    for (const std::string &argument : arguments) {
        std::string value;
        std::string word = foldAsciiCase(argument);
        if (word == "/quiet") {
            quietMode = true;
        } else if (word == "/header") {
            options.header = true;
        } else if (word == "/bom") {
            options.bom = true;
        } else if (word == "/list") {
            options.list = true;
        } else if (switchValue(argument, "/codepage", value)) {
            if (!takeCodePage(value, options)) return false;
        } else if (switchValue(argument, "/column", value)) {
            if (!takeColumn(value, options)) return false;
        } else if (switchValue(argument, "/out", value)) {
            if (!takeOutputFolder(value, options)) return false;
        } else if (switchValue(argument, "/depth", value) || word == "/depth") {
            if (!takeDepth(value, options)) return false;
        }
    }
    return true;
}

int finish(int exitCode) {
    platform::flushOutput();
    return exitCode;
}

// Started from Explorer, the window would close with the program, and the
// reports and any failure with it: it waits for Enter.
int closeWindow(int exitCode) {
    platform::writeOutput("\nPress Enter to close this window.\n");
    platform::waitForEnter();
    return exitCode;
}

// The folder beside a listing dropped on the program, named after it
// without its extension (a name without one gets " parts").
std::string folderBeside(const std::string &listing) {
    std::string_view name = trimmed(listing);
    std::size_t start = name.find_last_of("\\/:");
    start = start == std::string_view::npos ? 0 : start + 1;
    std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > start) return std::string(name.substr(0, dot));
    return std::string(name) + " parts";
}

constexpr const char EXPLORER_NOTE[] =
    "\n"
    "norvex.exe is a command-line program. Drop a file listing on norvex.exe\n"
    "(its parts go into a folder beside it), or run it in cmd or PowerShell,\n"
    "as in: norvex.exe list.csv\n";

// A switch the program knows, "/NAME" or "/NAME:value" in any letter case.
// Every other argument after the first is a listing.
bool isSwitch(const std::string &argument) {
    if (argument.empty() || argument[0] != '/') return false;
    std::string name = foldAsciiCase(argument.substr(0, argument.find(':')));
    for (const char *known :
         {"/quiet", "/header", "/bom", "/list", "/codepage", "/column", "/out", "/depth", "/?"}) {
        if (name == known) return true;
    }
    return false;
}

// Splits one listing as a run of its own would; true when it succeeded.
bool splitListing(std::string name, const RunOptions &given, bool explorer) {
    RunOptions options = given;
    if (name.find_first_of("*?") != std::string::npos) {
        return fail("the name ", shownName(name),
                    " holds a wildcard (* or ?), which Windows programs are not given "
                    "expanded; name each listing.");
    }
    if (explorer && options.outputFolder.empty()) options.outputFolder = folderBeside(name);
    bool succeeded = loadInput(name, options) && splitInput(name, options);
    if (succeeded) writeEndWarnings();
    if (!succeeded) removeMadeFolders();
    return succeeded;
}

int runOnce(std::vector<std::string> &arguments, bool explorer) {
    if (arguments.size() < 2 || asksForHelp(arguments[1])) {
        printUsage();
        if (explorer) platform::writeOutput(EXPLORER_NOTE);
        return finish(0);
    }
    RunOptions options;
    if (!parseSwitches(arguments, options)) return finish(1);

    lineBuffer = platform::allocateBytes(LINE_BUFFER_SIZE);
    if (lineBuffer == nullptr) {
        platform::writeOutput("Unable to allocate sufficient memory for buffer reading.\n");
        platform::writeOutput("Processing aborted.\n");
        return finish(1);
    }
    // Each listing in turn, with the same switches; one that fails does not
    // stop the ones after it, an interruption stops them all.
    std::vector<std::string> listings = {arguments[1]};
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        if (!isSwitch(arguments[i])) listings.push_back(arguments[i]);
    }
    int exitCode = 0;
    for (const std::string &listing : listings) {
        if (!splitListing(listing, options, explorer) && exitCode == 0)
            exitCode = runInterrupted ? INTERRUPTED_EXIT_CODE : 1;
        if (runInterrupted) break;
    }
    platform::releaseBytes(lineBuffer);
    lineBuffer = nullptr;
    if (runInterrupted) platform::interruptionHandled();
    return finish(runInterrupted ? INTERRUPTED_EXIT_CODE : exitCode);
}

} // namespace

void printUsage() {
    for (const char *piece : USAGE_PIECES)
        platform::writeOutput(piece);
}

int runTool(std::vector<std::string> arguments) {
    platform::watchInterruptions();
    speakFromThisThread();
    platform::writeOutput(BANNER);
    const bool explorer = platform::ownConsole();
    int exitCode = runOnce(arguments, explorer);
    // Ctrl-C or a closing window needs no Enter.
    return explorer && !runInterrupted ? closeWindow(exitCode) : exitCode;
}
