// Hints for a listing whose encoding was decided, but perhaps not as its
// maker meant: the run goes on, and ends with a warning that says what to
// try.
#pragma once

#include <cstddef>
#include <string_view>

// Bytes read in Windows-1252 that look like an OEM listing (code page 850
// or 437, what cmd's dir writes): letters of those code pages beside ASCII
// letters, where Windows-1252 has punctuation, and fewer Windows-1252
// letters there.
bool looksLikeOemText(std::string_view bytes);

// How far text is from UTF-8: its bytes that start no UTF-8 character, its
// other bytes from 0x80 up, and its characters of more than one byte.
struct Utf8Damage {
    std::size_t invalidBytes = 0;
    std::size_t validHighBytes = 0;
    std::size_t multiByteCharacters = 0;
    std::size_t firstInvalid = 0; // where the first invalid byte stands
};
Utf8Damage utf8DamageOf(std::string_view text);

// UTF-8 but for a few bytes: some characters of more than one byte, and
// fewer than one byte in a hundred of those from 0x80 up invalid.
bool nearlyUtf8(const Utf8Damage &damage);
