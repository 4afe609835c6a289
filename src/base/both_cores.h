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
