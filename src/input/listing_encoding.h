// The encoding of a byte listing's names, decided once from all its
// bytes: UTF-8 when every byte is, otherwise the chosen code page, which
// must give every byte a character; and whether that reading looks like
// what the listing's maker meant.
#pragma once

#include "base/process_state.h"
#include "input/listing_text.h"

#include <string>
#include <string_view>
#include <vector>

// Warnings about the listing, told together after its lines are counted
// and before the first file: the run goes on, as it would without them.
using Hints = std::vector<std::string>;

// The code page can be read: 65001 (UTF-8), a built-in table, or a
// single-byte code page the system knows (its table is stored in page).
// The double-byte code pages 932, 936, 949 and 950 are built in.
bool codePageUsable(unsigned number, CodePage &page);

// Decides how a byte listing's names are read (text is all of it). A
// listing read in the default code page that plainly is in another stops
// here; weaker signs become hints. False after a failure message.
bool decideNameEncoding(std::string_view text, ListingEncoding &encoding, const RunOptions &options,
                        Hints &hints);
