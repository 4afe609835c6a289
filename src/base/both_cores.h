// Work parted between the machine's two cores: long passes over a large
// listing take half the time when each core takes half the lines.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

// Runs theirs on a second thread and mine on this one; both are done when
// it returns, and a failure of either is passed on (this one's first).
// Without a second thread, both run here.
void onBothCores(const std::function<void()> &theirs, const std::function<void()> &mine);

// Below this many bytes of text a second thread costs more than it saves.
constexpr std::size_t PARALLEL_BYTES = 1 << 20;

// Where the second half of text begins: at the start of the line after
// its middle; text.size() when text is too small to part, or no line
// starts after the middle.
std::size_t secondHalfOf(std::string_view text);

// Where find finds its first byte in text (npos for none), each half of a
// large text looked at on a core of its own: the halves part at a line
// end, which starts a character in every encoding read here.
template <typename Find> std::size_t firstOnBothCores(std::string_view text, const Find &find) {
    const std::size_t half = secondHalfOf(text);
    if (half == text.size()) return find(text);
    std::size_t first = std::string_view::npos, second = std::string_view::npos;
    onBothCores([&] { second = find(text.substr(half)); },
                [&] { first = find(text.substr(0, half)); });
    if (first != std::string_view::npos) return first;
    return second == std::string_view::npos ? second : half + second;
}
