/*
 * Builds a group's output file name from the listing prefix, the group's folder pieces and its
 * line count, and checks a prefix against the device names Windows reserves. outputNameOf gathers
 * the parts once, and candidateName turns them into the name for each try, shortening it to
 * MAX_NAME_BYTES.
 */
#include "split/output_name.h"

#include "text/text.h"
#include "text/unicode.h"

#include <algorithm>

OutputName outputNameOf(std::string_view prefix, const std::vector<std::string_view> &pieces,
                        std::size_t count, const ListingEncoding &encoding) {
    OutputName name;
    name.prefix = prefix;
    name.count = count;
    for (std::string_view component : pieces) {
        if (component == ",") continue;
        // The offset of each component's '_' lets candidateName cut only at component boundaries.
        name.starts.push_back(name.middle.size());
        name.middle += '_';
        if (encoding.form == ListingForm::Bytes && !encoding.namesInCodePage) {
            appendFitForFileName(name.middle, component);
        } else {
            appendFitForFileName(name.middle, nameTextOf(encoding, component));
        }
    }
    return name;
}

std::string candidateName(const OutputName &name, std::size_t number) {
    std::string tail = "_";
    appendDecimal(tail, name.count);
    if (number > 1) {
        tail += " (";
        appendDecimal(tail, number);
        tail += ')';
    }
    tail += ".csv";
    if (name.prefix.size() + name.middle.size() + tail.size() <= MAX_NAME_BYTES)
        return name.prefix + name.middle + tail;

    // Example: for count 12 on the first try, the tail "_12.csv" is 7 bytes, so room is 255 - 7 -
    // 1 = 247.
    const std::size_t room = MAX_NAME_BYTES - tail.size() - 1; // one byte for the '~'
    if (name.prefix.size() > room) return std::string(utf8Head(name.prefix, room)) + "~" + tail;
    const std::size_t keep = room - name.prefix.size();
    std::string_view middle = name.middle;
    std::size_t from = middle.size() - std::min(keep, middle.size());
    // Whole components when the deepest one fits; otherwise the end of it.
    auto start = std::lower_bound(name.starts.begin(), name.starts.end(), from);
    if (start != name.starts.end()) {
        from = *start;
    } else {
        while (from < middle.size() && isUtf8Continuation(static_cast<unsigned char>(middle[from])))
            ++from;
    }
    return name.prefix + "~" + std::string(middle.substr(from)) + tail;
}

bool startsWithDeviceName(std::string_view prefix) {
    std::size_t dot = prefix.find('.');
    if (dot == std::string_view::npos) return false;
    std::string stem = foldAsciiCase(prefix.substr(0, dot));
    // Trailing blanks are dropped, so "COM1 .x" matches too.
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}
