#include "input/listing_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A large listing is looked at in two halves at once: a byte that is not
// UTF-8 in either half makes its names code page text.
TEST(DecideNameEncoding, NonUtf8InEitherHalfOfALargeListing) {
    std::string text;
    while (text.size() < (3u << 20))
        text += "D:\\Caf\xC3\xA9\\a.jpg,1\n";
    RunOptions options;
    options.codePage = 1252;
    for (std::size_t at : {std::size_t{0}, text.size() / 4, text.size() * 3 / 4, text.size() - 2}) {
        std::string listing = text;
        if (at != 0) listing[at] = '\xE9';
        ListingEncoding encoding;
        Hints hints;
        ASSERT_TRUE(decideNameEncoding(listing, encoding, options, hints)) << at;
        EXPECT_EQ(encoding.namesInCodePage, at != 0) << at;
    }
}

} // namespace
