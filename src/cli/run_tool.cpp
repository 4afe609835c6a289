#include "cli/run_tool.h"

#include "base/process_state.h"
#include "base/report.h"
#include "input/input_file.h"
#include "input/listing_encoding.h"
#include "platform/platform.h"
#include "split/group_writer.h"
#include "split/output_folder.h"
#include "text/text.h"

#include <algorithm>
#include <cctype>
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

// The forms of asking for the usage text that Windows and other programs
// have taught users; any of them, anywhere on the command line.
bool asksForHelp(const std::string &argument) {
    std::string word = foldAsciiCase(argument);
    return word == "/?" || word == "-?" || word == "/help" || word == "-h" || word == "--help";
}

// The number after "/CODEPAGE:", if it names a code page the tool can read.
bool takeCodePage(const std::string &digits, RunOptions &options) {
    if (trimmed(digits).empty())
        return fail("/CODEPAGE needs a code page number, as in /CODEPAGE:850.");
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

// The switches, as the usage text names them. Those with a value take it
// after a colon; the others take none.
struct SwitchForm {
    const char *name; // folded
    bool takesValue;
    bool (*take)(const std::string &value, RunOptions &options);
};

bool takeQuiet(const std::string &, RunOptions &) { return quietMode = true; }
bool takeHeader(const std::string &, RunOptions &options) { return options.header = true; }
bool takeBom(const std::string &, RunOptions &options) { return options.bom = true; }
bool takeList(const std::string &, RunOptions &options) { return options.list = true; }

constexpr SwitchForm SWITCHES[] = {
    {"/quiet", false, takeQuiet},      {"/header", false, takeHeader},
    {"/bom", false, takeBom},          {"/list", false, takeList},
    {"/codepage", true, takeCodePage}, {"/column", true, takeColumn},
    {"/out", true, takeOutputFolder},  {"/depth", true, takeDepth},
};

const SwitchForm *switchNamed(std::string_view name) {
    for (const SwitchForm &form : SWITCHES) {
        if (foldAsciiCase(name) == form.name) return &form;
    }
    return nullptr;
}

// An argument after the first that starts like a switch: the user meant one.
bool looksLikeSwitch(const std::string &argument) {
    return !argument.empty() && (argument[0] == '/' || argument[0] == '-');
}

// A switch typed in a form the program does not take, with what it could
// have meant: the usual slips are a dash for the slash and "=" for ":".
bool failUnknownSwitch(const std::string &argument) {
    std::string shown = shownName(argument);
    std::size_t equals = argument.find('=');
    std::string name = argument.substr(0, std::min(argument.find(':'), equals));
    std::size_t dashes = name.find_first_not_of('-');
    std::string slashed = "/";
    if (dashes != std::string::npos) slashed.append(name, dashes);
    if (argument[0] == '-' && dashes != std::string::npos && switchNamed(slashed))
        return fail("unknown switch ", shown, "; switches start with /, as in /QUIET.");
    if (equals != std::string::npos && switchNamed(argument.substr(0, equals))) {
        return fail("unknown switch ", shown,
                    "; a switch takes its value after a colon, as in /OUT:parts.");
    }
    return fail("unknown switch ", shown,
                "; the switches are /QUIET, /HEADER, /BOM, /LIST, /CODEPAGE:nnn, /COLUMN:name "
                "or /COLUMN:n, /OUT:folder and /DEPTH:n (/? shows what they do).");
}

// Every switch, wherever it stands and in any letter case; the last of a
// switch given twice counts. Every argument after the first that starts
// with / or - is a switch in its exact form, or nothing is read. Argument 1
// stays the listing, whatever it holds; a switch there counts as well, as it
// always has, but is not held to its form. False after a failure message.
bool parseSwitches(const std::vector<std::string> &arguments, RunOptions &options) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (!looksLikeSwitch(argument)) continue;
        std::size_t colon = argument.find(':');
        const SwitchForm *form = switchNamed(argument.substr(0, colon));
        bool wellFormed = form != nullptr && form->takesValue == (colon != std::string::npos);
        if (i == 1 && !wellFormed) continue;
        if (form == nullptr) return failUnknownSwitch(argument);
        std::string upper = argument.substr(0, colon);
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!form->takesValue && colon != std::string::npos)
            return fail(upper, " takes no value; write ", upper, " alone.");
        std::string value = colon == std::string::npos ? "" : argument.substr(colon + 1);
        if (!form->take(value, options)) return false;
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

// Splits one listing as a run of its own would; true when it succeeded.
bool splitListing(std::string name, const RunOptions &given, bool explorer) {
    RunOptions options = given;
    if (name.find_first_of("*?") != std::string::npos) {
        return fail("the name ", shownName(name),
                    " holds a wildcard (* or ?), which Windows programs are not given "
                    "expanded; name each listing.");
    }
    if (explorer && options.outputFolder.empty()) options.outputFolder = folderBeside(name);
    // The folder is ready and held before the listing is read; a preview
    // writes nothing, so it takes no lock and no working file is in its way.
    bool succeeded =
        checkInputFile(name) && prepareOutputFolder(options) &&
        (options.list || (lockOutputFolder(options) && checkWorkFileFree(name, options))) &&
        loadLines(name, options) && splitInput(name, options);
    if (!succeeded) removeMadeFolders();
    return succeeded;
}

int runOnce(std::vector<std::string> &arguments, bool explorer) {
    if (arguments.size() < 2 || std::any_of(arguments.begin() + 1, arguments.end(), asksForHelp)) {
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
        if (!looksLikeSwitch(arguments[i])) listings.push_back(arguments[i]);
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
