#include "base/report.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

#ifndef _WIN32
// Only the thread that writes the files speaks: a report from another one
// stops the program rather than mixing into its output.
TEST(ReportDeathTest, OnlyTheWritingThreadSpeaks) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            speakFromThisThread();
            std::thread other([] { warn("Warning: from the wrong thread.\n"); });
            other.join();
        },
        "a report from a thread that does not write the files");
}
#endif

} // namespace
