#include "split/group_source.h"

#include "base/process_state.h"
#include "input/line_store.h"
#include "platform/platform.h"
#include "split/group_bytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The bytes a group's file gets from the preparing thread are the group's
// own, exactly as the writer would make them: while the room for them fills
// and starts over from its beginning many times, beside groups too small or
// too large to be made ahead, with a writer that falls behind.
TEST(GroupSource, BytesMadeAheadAreTheGroupsOwn) {
    std::mt19937 random(3);
    std::string text;
    const std::string tail = "," + std::string(200, 'x') + "\n";
    // More groups than wait for the writer at once: the preparing keeps
    // pace with the writing.
    for (int folder = 0; text.size() < (std::size_t{32} << 20); ++folder) {
        const std::size_t count = folder % 200 == 199 ? 1500 // past one block: never made ahead
                                  : random() % 3 == 0 ? 1 + random() % 2 // too few bytes
                                                      : 5 + random() % 60;
        for (std::size_t k = 0; k < count; ++k)
            text += "D:\\Set" + std::to_string(folder) + "\\f" + std::to_string(random()) + tail;
    }
    platform::ByteBuffer bytes(platform::allocateBytes(text.size() + 1));
    ASSERT_TRUE(bytes);
    std::memcpy(bytes.get(), text.data(), text.size());
    ASSERT_EQ(lineStore.assign(std::move(bytes), text.size(), {}), std::string::npos);

    const bool quiet = quietMode;
    quietMode = true;
    RunOptions options;
    std::size_t madeAhead = 0, groups = 0, madeBytes = 0;
    {
        GroupSource source("Test", options);
        std::string block(WRITE_BLOCK_SIZE, '\0');
        std::size_t first = 0;
        for (PreparedGroup group; source.next(group); first = group.end) {
            if (++groups % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (group.bytes == nullptr) continue;
            std::string expected;
            ASSERT_TRUE(makeGroupBytes(lineStore, block.data(), first, group.end, source.readyEnd(),
                                       [&](const char *data, std::size_t size) {
                                           expected.append(data, size);
                                           return true;
                                       }));
            ASSERT_EQ(std::string_view(group.bytes, group.byteCount), expected) << groups;
            ++madeAhead;
            madeBytes += group.byteCount;
        }
    }
    quietMode = quiet;
    // The room (8 MiB) was started over, and not every group was made ahead.
    EXPECT_GT(madeBytes, std::size_t{8} << 20);
    EXPECT_LT(madeAhead, groups);
}

} // namespace
