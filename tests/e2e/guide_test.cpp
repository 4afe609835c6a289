// The user's guide that the release carries (docs/README.txt) against the
// program it describes.
#include "child_runs.h"
#include "runner.h"
#include "tests.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace e2e {
namespace {

// Every switch the usage text names is explained in the guide.
TEST(Guide, NamesEverySwitchOfTheUsageText) {
    fs::path root = scratchFolder();
    fs::create_directories(root / "work");
    Outcome usage = runProgram({options.program}, {}, root / "work", root);
    ASSERT_EQ(usage.exitCode, 0);
    const std::string guide = support::readFile(NORVEX_GUIDE_FILE);
    std::set<std::string> switches;
    const std::regex name("/[A-Z]{2,}");
    for (auto it = std::sregex_iterator(usage.out.begin(), usage.out.end(), name);
         it != std::sregex_iterator(); ++it)
        switches.insert(it->str());
    EXPECT_GE(switches.size(), 6u) << usage.out;
    for (const std::string &each : switches)
        EXPECT_NE(guide.find("  " + each), std::string::npos) << each << " is not explained";
    removeUnlessFailed(root);
}

} // namespace
} // namespace e2e
