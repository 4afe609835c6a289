// Evidence that a listing read in Windows-1252 by default was written in
// another code page. Strong evidence stops the run before anything is
// written and names the switch that reads it right; weak evidence is a
// warning, and the run goes on as it would without it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

enum class Evidence { None, Weak, Strong };

// Bytes read in Windows-1252 that look like an OEM listing (code page 850
// or 437, what cmd's dir writes): words with letters of those code pages
// beside ASCII letters, where Windows-1252 has punctuation, outvoting the
// words with Windows-1252 letters (weak); at least four of them, four
// times as many as the others (strong).
Evidence oemEvidence(std::string_view bytes);
inline bool looksLikeOemText(std::string_view bytes) {
    return oemEvidence(bytes) != Evidence::None;
}

// Bytes read in Windows-1252 that look like a double-byte code page: at
// least three in four of their bytes from 0x80 up stand beside another such
// byte or are among 0x81 to 0x9F (Windows-1252's quotes, dashes and gaps,
// and the lead bytes of most Japanese pairs), where Western names hold
// their accented letters one by one between ASCII letters; and they make
// valid pairs throughout in codePages (of 932, 936, 949 and 950), nine in
// ten of them Chinese characters, kana or Hangul. Strong with 8 such
// pairs, weak with 2.
struct DoubleByteEvidence {
    Evidence evidence = Evidence::None;
    std::vector<unsigned> codePages;
};
DoubleByteEvidence doubleByteEvidence(std::string_view bytes);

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
