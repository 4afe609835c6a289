/*
 * Reads the end-to-end case table into a Table of cases, each holding its runs, input and expected
 * files, folders and expected output. It also turns captured output back into the table's own
 * spelling. TableReader makes one pass over the lines. Escapes and macros are expanded as each
 * line is read, so a define must come before its first use. Directives apply to the last case
 * header seen and to that case's last run. escapedLine and tableBlockOf write the escapes that
 * expand reads back, and shorten progress text and the run folder to tokens.
 */
#include "cases.h"

#include "text/unicode.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace e2e {
namespace {

// Every error names the table line it came from. Being noreturn lets callers such as terminatorFor
// end without a return after it.
[[noreturn]] void parseError(int line, const std::string &message) {
    throw std::runtime_error("cases.txt:" + std::to_string(line) + ": " + message);
}

// Escapes: {CR} {LF} {TAB} {SUB} {NUL} {BOM} {xHH}, {c*N} for the character
// c N times, {{ for a '{', and {NAME} for a defined text.
std::string expand(const std::string &text, int line,
                   const std::map<std::string, std::string> &macros) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        // The search starts at i + 2, so a token has at least one character, and a '}' can never
        // be part of one.
        std::size_t close = text.find('}', i + 2);
        if (close == std::string::npos) parseError(line, "unclosed escape in: " + text);
        std::string token = text.substr(i + 1, close - i - 1);
        i = close;
        // {xHH} must have two hex digits, so {x1A} gives byte 0x1A. {c*N} repeats one character,
        // so {-*3} gives "---". {i} is kept as written for generated to number. {tokenized N}
        // rebuilds the progress text for N lines.
        if (token == "CR")
            out += '\r';
        else if (token == "LF")
            out += '\n';
        else if (token == "TAB")
            out += '\t';
        else if (token == "SUB")
            out += '\x1a';
        else if (token == "NUL")
            out += '\0';
        else if (token == "BOM")
            out += "\xEF\xBB\xBF";
        else if (token.size() == 3 && token[0] == 'x')
            out += static_cast<char>(std::stoi(token.substr(1), nullptr, 16));
        else if (token.size() >= 3 && token[1] == '*')
            out.append(std::stoul(token.substr(2)), token[0]);
        else if (token == "i")
            out += "{i}"; // filled in by generate
        else if (token.rfind("tokenized ", 0) == 0)
            out += tokenizedText(std::stoul(token.substr(10)));
        else if (macros.count(token))
            out += macros.at(token);
        else
            parseError(line, "unknown escape {" + token + "}");
    }
    return out;
}

// Words are split on single spaces. A double-quoted word keeps its spaces, and a quote cannot
// appear inside it. Expansion runs after splitting, so a {TAB} or a macro holding spaces never
// splits a word.
std::vector<std::string> splitWords(const std::string &text, int line,
                                    const std::map<std::string, std::string> &macros) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        if (text[i] == '"') {
            std::size_t close = text.find('"', i + 1);
            if (close == std::string::npos) parseError(line, "unclosed quote");
            word = text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            std::size_t end = text.find(' ', i);
            if (end == std::string::npos) end = text.size();
            word = text.substr(i, end - i);
            i = end;
        }
        words.push_back(expand(word, line, macros));
    }
    return words;
}

// "raw" joins a block's rows with nothing between them.
std::string terminatorFor(const std::string &style, int line) {
    if (style == "crlf") return "\r\n";
    if (style == "lf") return "\n";
    if (style == "raw") return "";
    parseError(line, "unknown line style " + style);
}

// The block's text (UTF-8, WTF-8 for a lone surrogate) in the file's
// encoding: as it is, or UTF-16 with its byte-order mark at the file's start
// (utf16le, utf16be) or without one (utf16le-unmarked).
std::string encoded(const std::string &text, const std::string &encoding, bool atStart, int line) {
    // No encoding leaves the bytes as they are. Otherwise each UTF-16 unit is written in the
    // chosen byte order, and utf16Of keeps lone surrogates and turns bytes outside any sequence
    // into U+FFFD.
    if (encoding.empty()) return text;
    bool bigEndian = encoding == "utf16be";
    if (!bigEndian && encoding != "utf16le" && encoding != "utf16le-unmarked")
        parseError(line, "unknown encoding " + encoding);
    std::string bytes;
    auto put = [&](char16_t unit) {
        bytes += static_cast<char>(bigEndian ? unit >> 8 : unit & 0xFF);
        bytes += static_cast<char>(bigEndian ? unit & 0xFF : unit >> 8);
    };
    // The byte-order mark goes only at the file's start, so a later block that continues the file
    // adds no mark in its middle.
    if (atStart && encoding != "utf16le-unmarked") put(0xFEFF);
    for (char16_t unit : utf16Of(text))
        put(unit);
    return bytes;
}

// "generate N TEMPLATE": N lines of TEMPLATE in CR LF, {i} standing for 1..N
// written with as many digits as N has, so the lines also sort in this order.
std::string generated(const std::vector<std::string> &words, std::size_t from, int line) {
    // words holds the name, "generate", the count and the template, so with from = 1 exactly four
    // are needed.
    if (words.size() != from + 3) parseError(line, "generate needs a count and a template");
    std::size_t count = std::stoul(words[from + 1]);
    std::size_t width = std::to_string(count).size();
    std::string text;
    for (std::size_t i = 1; i <= count; ++i) {
        std::string number = std::to_string(i);
        number.insert(0, width - number.size(), '0');
        std::string row = words[from + 2];
        std::size_t at;
        while ((at = row.find("{i}")) != std::string::npos)
            row.replace(at, 3, number);
        text += row + "\r\n";
    }
    return text;
}

// Reads the table line by line: definitions, case headers and the
// directives of the current case, each with the block that may follow it.
class TableReader {
  public:
    // These entries are there before the first line is read; a later define of the same name
    // replaces them.
    explicit TableReader(std::vector<std::string> lines) : lines_(std::move(lines)) {
        // The version comes from the build, as the banner's does.
        macros_["version"] = NORVEX_VERSION;
        // The folder a case runs in, and the separator of its paths, as the
        // program under test shows them: known only when it runs.
        macros_["folder"] = RUN_FOLDER;
        macros_["sep"] = RUN_SEPARATOR;
    }

    // Handlers move at_ through their blocks, so the loop's ++at_ steps past each closing "."
    // Lines inside blocks are taken raw, even blank ones or ones starting with '#'. When banner is
    // never defined, operator[] gives an empty banner.
    Table read() {
        for (; at_ < lines_.size(); ++at_) {
            const std::string &text = lines_[at_];
            if (text.empty() || text[0] == '#') continue;
            std::size_t space = text.find(' ');
            std::string word = text.substr(0, space);
            std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
            if (word == "define") {
                macros_[rest] = joinedBlock("\n");
            } else if (word == "case") {
                startCase(rest);
            } else {
                directive(word, rest);
            }
        }
        Table table;
        table.cases = std::move(cases_);
        table.banner = macros_["banner"];
        return table;
    }

  private:
    // One-based, for error messages.
    int lineNumber() const { return static_cast<int>(at_) + 1; }

    // The raw lines of the block after the current line, up to ".".
    std::vector<std::string> block() {
        int header = lineNumber();
        std::vector<std::string> body;
        // at_ is left on the "." line. Reaching the end instead is reported against the header
        // that opened the block.
        while (++at_ < lines_.size() && lines_[at_] != ".")
            body.push_back(lines_[at_]);
        if (at_ == lines_.size()) parseError(header, "block not closed by a line '.'");
        return body;
    }

    // The block's lines, expanded, each followed by terminator.
    std::string joinedBlock(const std::string &terminator) {
        int header = lineNumber();
        std::string text;
        for (const std::string &row : block())
            text += expand(row, header, macros_) + terminator;
        return text;
    }

    void startCase(const std::string &name) {
        cases_.emplace_back();
        cases_.back().name = name;
        cases_.back().line = lineNumber();
    }

    void directive(const std::string &word, const std::string &rest) {
        int line = lineNumber();
        // A directive before the first case header is an error.
        if (cases_.empty()) parseError(line, "'" + word + "' outside a case");
        Case &c = cases_.back();
        // Every directive except cwd, dir, file, output and case-sensitive-folder sets fields of
        // the case's last run. After "again", the following directives fill in the new run.
        Invocation &run = c.runs.back();
        std::vector<std::string> words = splitWords(rest, line, macros_);
        if (word == "args") {
            run.args = words;
        } else if (word == "program") {
            // Any other word after "program" clears the flag.
            run.faults = rest == "faults";
        } else if (word == "env") {
            std::size_t equals = rest.find('=');
            run.env.emplace_back(rest.substr(0, equals),
                                 expand(rest.substr(equals + 1), line, macros_));
        } else if (word == "again") {
            // The same command once more in the same folder, without faults.
            c.runs.push_back(Invocation{run.args, false, {}, 0, {}, {}, {}});
        } else if (word == "cwd") {
            // The working folder is also added to dirs, alongside any named by "dir".
            c.cwd = words.at(0);
            c.dirs.push_back(c.cwd);
        } else if (word == "stdin") {
            run.input = joinedBlock("\n");
        } else if (word == "case-sensitive-folder") {
            c.caseSensitiveFolder = true;
        } else if (word == "dir") {
            c.dirs.push_back(words.at(0));
        } else if (word == "exit") {
            run.exitCode = std::stoi(rest);
        } else if (word == "file" || word == "output") {
            fileBlock(word == "file" ? c.inputs : c.outputs, words);
        } else if (word == "stdout" || word == "stderr") {
            (word == "stdout" ? run.stdoutLine : run.stderrLine) = line;
            // stdout and stderr blocks default to LF line ends.
            std::string style = words.empty() ? "lf" : words[0];
            (word == "stdout" ? run.stdoutText : run.stderrText) =
                joinedBlock(terminatorFor(style, line));
        } else {
            parseError(line, "unknown directive '" + word + "'");
        }
    }

    // A file's bytes; a name given again continues its file.
    void fileBlock(std::map<std::string, std::string> &files,
                   const std::vector<std::string> &words) {
        // files[name] creates the entry on first use. Because a later block with the same name
        // appends to it, bytes.empty() is true only for its first block.
        int line = lineNumber();
        std::string &bytes = files[words.at(0)];
        // Generated lines are always CR LF, and no encoding is applied to them.
        if (words.size() > 1 && words[1] == "generate") {
            bytes += generated(words, 1, line);
            return;
        }
        // Without a style or an encoding, a block is CR LF text kept as it is.
        std::string style = words.size() > 1 ? words[1] : "crlf";
        std::string encoding = words.size() > 2 ? words[2] : "";
        bytes += encoded(joinedBlock(terminatorFor(style, line)), encoding, bytes.empty(), line);
    }

    std::vector<std::string> lines_;
    std::size_t at_ = 0;
    std::map<std::string, std::string> macros_;
    std::vector<Case> cases_;
};

// A line of output as the table spells it.
std::string escapedLine(std::string_view text) {
    // Well-formed UTF-8 that is not a surrogate is copied verbatim. Any other byte of 0x80 or
    // more, such as a lone 0xE9 or each byte of a WTF-8 surrogate, becomes one {xHH}. '{' is
    // doubled, so that expand reads back the same bytes.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            std::size_t at = i;
            char32_t character = decodeUtf8(text, at);
            if (character != NO_CHARACTER && !isSurrogate(character)) {
                out.append(text.substr(i, at - i));
                i = at;
                continue;
            }
        }
        ++i;
        if (byte == '{')
            out += "{{";
        else if (byte == '\r')
            out += "{CR}";
        else if (byte == '\n')
            out += "{LF}";
        else if (byte == '\t')
            out += "{TAB}";
        else if (byte == 0x1A)
            out += "{SUB}";
        else if (byte == 0)
            out += "{NUL}";
        else if (byte < 0x20 || byte >= 0x7F) {
            const char *digits = "0123456789ABCDEF";
            out += std::string("{x") + digits[byte >> 4] + digits[byte & 15] + "}";
        } else
            out += static_cast<char>(byte);
    }
    return out;
}

} // namespace

// Progress appears at 0, 100, 200 and so on below count, each followed by CR, then once more at
// count. Example: 250 gives 0, 100 and 200, then 250, while 0 gives only the final entry.
std::string tokenizedText(std::size_t count) {
    std::string text;
    for (std::size_t shown = 0; shown < count; shown += 100)
        text += "  " + std::to_string(shown) + " lines tokenized. \r";
    return text + "  " + std::to_string(count) + " lines tokenized.";
}

TableBlock tableBlockOf(const std::string &text, const std::string &folder,
                        const std::string &separator) {
    TableBlock block;
    // Empty output is a raw block with no lines.
    if (text.empty()) {
        block.raw = true;
        return block;
    }
    std::string body = text;
    // Text ending in '\n' is split into lines after that last '\n' is dropped, so "a\n\nb\n" gives
    // "a", "", "b". Other text stays one raw piece, and its inner newlines are escaped as {LF}.
    block.raw = body.back() != '\n';
    if (!block.raw) body.pop_back();
    std::vector<std::string_view> pieces;
    if (block.raw) {
        pieces.push_back(body);
    } else {
        for (std::size_t start = 0;;) {
            std::size_t stop = body.find('\n', start);
            pieces.push_back(std::string_view(body).substr(start, stop - start));
            if (stop == std::string::npos) break;
            start = stop + 1;
        }
    }
    for (std::string_view piece : pieces) {
        std::size_t last = piece.rfind("  ");
        std::size_t count = 0;
        // Only a piece that tokenizedText regenerates exactly from the number after its last
        // double space becomes a token. The size test keeps the suffix comparison in range.
        if (!block.raw && last != std::string_view::npos && piece.size() > 18 &&
            piece.substr(piece.size() - 17) == " lines tokenized." &&
            std::sscanf(std::string(piece.substr(last)).c_str(), "%zu", &count) == 1 &&
            piece == tokenizedText(count)) {
            block.lines.push_back("{tokenized " + std::to_string(count) + "}");
            continue;
        }
        std::string line = escapedLine(piece);
        // The folder as shown, and the separator after it, stand for every
        // build's own.
        for (std::size_t at; !folder.empty() && (at = line.find(folder)) != std::string::npos;) {
            std::size_t after = at + folder.size();
            bool sep = line.compare(after, separator.size(), separator) == 0;
            line.replace(at, folder.size() + (sep ? separator.size() : 0),
                         sep ? "{folder}{sep}" : "{folder}");
        }
        block.lines.push_back(line);
    }
    return block;
}

Table readTable(const std::string &path) {
    // Binary mode applies no newline translation. getline then splits on '\n' alone, and any '\r'
    // stays in the line.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string text; std::getline(in, text);)
        lines.push_back(text);
    return TableReader(std::move(lines)).read();
}

} // namespace e2e
