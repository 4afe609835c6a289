#include "split/group_bytes.h"

#include "input/line_store.h"
#include "text/unicode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A UTF-16 listing's records go back into the code units they were read
// from, each line break inside as CR LF, wherever an ASCII run, a LF or a
// character beyond ASCII stands against the eight-byte steps of the copy.
TEST(GroupBytes, Utf16RecordsBackInTheirUnits) {
    for (bool bigEndian : {false, true}) {
        for (std::size_t pad = 0; pad < 17; ++pad) {
            const std::string filler(pad, 'y');
            const std::string text = "\"D:\\" + filler + "\\x\",\"caf\xC3\xA9" + filler +
                                     "\nline2 \xF0\x9F\x93\xB7" + filler + "\"\n";
            platform::ByteBuffer bytes(platform::allocateBytes(text.size() + 1));
            std::memcpy(bytes.get(), text.data(), text.size());
            ListingEncoding encoding;
            encoding.form = bigEndian ? ListingForm::Utf16BE : ListingForm::Utf16LE;
            LineStore store;
            ASSERT_EQ(store.assign(std::move(bytes), text.size(), encoding, {0, true, 0, ','}),
                      std::string::npos);
            ASSERT_EQ(store.size(), 1u);
            std::string made;
            std::string block(WRITE_BLOCK_SIZE, '\0');
            ASSERT_TRUE(makeGroupBytes(store, block.data(), 0, 1, 1,
                                       [&](const char *data, std::size_t size) {
                                           made.append(data, size);
                                           return true;
                                       }));
            std::string plain;
            for (char c : store.line(0)) {
                if (c == '\n') plain += '\r';
                plain += c;
            }
            plain += "\r\n";
            std::string expected;
            for (char16_t unit : utf16Of(plain)) {
                const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit);
                expected += bigEndian ? std::string{high, low} : std::string{low, high};
            }
            EXPECT_EQ(made, expected) << pad << (bigEndian ? " BE" : " LE");
            EXPECT_EQ(made.size(), groupSize(store, 0, 1));
            // In smaller blocks, down to the file's own size (as bytes made
            // ahead are), the same bytes.
            for (std::size_t blockSize : {std::size_t{8}, std::size_t{9}, made.size()}) {
                std::string again;
                ASSERT_TRUE(makeGroupBytes(
                    store, block.data(), 0, 1, 1,
                    [&](const char *data, std::size_t size) {
                        EXPECT_LE(size, blockSize);
                        again.append(data, size);
                        return true;
                    },
                    blockSize));
                EXPECT_EQ(again, made) << blockSize;
            }
        }
    }
}

} // namespace
