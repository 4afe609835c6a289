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

// A UTF-8 listing but for a stray byte says on which line the byte stands,
// in whichever half of a large listing it is.
TEST(DecideNameEncoding, StrayByteInEitherHalfOfALargeListing) {
    const std::string line = "D:\\Caf\xC3\xA9\\a.jpg,1\n";
    std::string text;
    while (text.size() < (3u << 20))
        text += line;
    const std::size_t lines = text.size() / line.size();
    RunOptions options;
    options.codePage = 1252;
    for (std::size_t number : {lines / 4, lines * 3 / 4}) {
        std::string listing = text;
        listing[(number - 1) * line.size() + 1] = '\xE9';
        ListingEncoding encoding;
        Hints hints;
        ASSERT_TRUE(decideNameEncoding(listing, encoding, options, hints));
        ASSERT_EQ(hints.size(), 1u);
        EXPECT_NE(hints[0].find("the first on line " + std::to_string(number) + ";"),
                  std::string::npos)
            << hints[0];
    }
}

} // namespace
