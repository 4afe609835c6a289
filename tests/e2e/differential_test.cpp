// Generated listings split by the native build and by the program under
// test (norvex.exe under Wine): the two must agree byte for byte.
#include "listing_generator.h"
#include "runner.h"
#include "tests.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

// A generated listing, split by the reference program (the native build, run
// directly) and by the program under test: both must give the same console
// output, exit code and files, byte for byte.
class DifferentialTest : public testing::Test {
  public:
    DifferentialTest(std::uint64_t lines, std::uint64_t seed, ListingStyle style,
                     std::vector<std::string> switches)
        : lines_(lines), seed_(seed), style_(style), switches_(std::move(switches)) {}

    void TestBody() override {
        fs::path root = scratchFolder();
        fs::path expectedWork = root / "reference";
        fs::path work = root / "work";
        fs::create_directories(expectedWork);
        fs::create_directories(work);
        const std::string listing = "Generated_0001.csv";
        ASSERT_TRUE(generateListing(work / listing, lines_, seed_, style_));
        fs::copy_file(work / listing, expectedWork / listing);

        fs::path referenceCaptures = root / "reference-captures";
        fs::create_directories(referenceCaptures);
        std::vector<std::string> referenceArgs = {options.referenceProgram, listing};
        std::vector<std::string> args = {options.program, listing};
        referenceArgs.insert(referenceArgs.end(), switches_.begin(), switches_.end());
        args.insert(args.end(), switches_.begin(), switches_.end());
        Outcome reference = runProgram(referenceArgs, {}, expectedWork, referenceCaptures, "");
        Outcome outcome = runProgram(args, {}, work, root);

        SCOPED_TRACE("generated listing of " + std::to_string(lines_) + " lines, seed " +
                     std::to_string(seed_));
        ASSERT_EQ(reference.exitCode, 0);
        // The closing line names each run's own folder.
        reference.out = folderAsToken(reference.out, expectedWork, false);
        outcome.out = folderAsToken(outcome.out, work, options.windows);
        expectConsole(outcome, reference.exitCode, reference.out, reference.err);
        expectFiles(filesBelow(expectedWork), filesBelow(work));
        if (style_.versionInfo) expectEveryLineBreak(work, listing);
        removeUnlessFailed(root);
    }

  private:
    // The output with the run's folder, as the program shows it, in place
    // of "{folder}".
    static std::string folderAsToken(std::string text, const fs::path &folder, bool windows) {
        std::string shown = folder.lexically_normal().string();
        if (windows) {
            for (char &c : shown) {
                if (c == '/') c = '\\';
            }
            shown = "Z:" + shown;
        }
        for (std::size_t at; (at = text.find(shown)) != std::string::npos;)
            text.replace(at, shown.size(), "{folder}");
        return text;
    }

    // Both builds could lose the same bytes: the records' line breaks, CR
    // LF in code units, are counted against the listing's (each file
    // repeats the header's one).
    void expectEveryLineBreak(const fs::path &work, const std::string &listing) const {
        const std::string lineBreak =
            style_.bigEndian ? std::string("\0\r\0\n", 4) : std::string("\r\0\n\0", 4);
        auto count = [&](const std::string &bytes) {
            std::size_t found = 0;
            for (std::size_t at = bytes.find(lineBreak); at != std::string::npos;
                 at = bytes.find(lineBreak, at + 2))
                found += at % 2 == 0;
            return found;
        };
        std::size_t written = 0;
        for (const auto &[name, bytes] : filesBelow(work)) {
            if (name != listing) written += count(bytes) - 1;
        }
        EXPECT_EQ(written, count(support::readFile(work / listing)) - 1);
    }

    std::uint64_t lines_;
    std::uint64_t seed_;
    ListingStyle style_;
    std::vector<std::string> switches_;
};

} // namespace

void registerDifferentialTests() {
    struct Listing {
        const char *name;
        std::uint64_t seed;
        ListingStyle style;
        std::vector<std::string> switches;
        std::uint64_t lines = 6000;
    };
    ListingStyle records;
    records.utf16 = records.quoted = records.versionInfo = true;
    ListingStyle recordsBigEndian = records;
    recordsBigEndian.bigEndian = true;
    // Enough lines for the second thread to prepare the groups while the
    // files are written, in few enough folders for Wine.
    ListingStyle large;
    large.linesPerFolder = 250;
    const Listing listings[] = {
        {"GeneratedListing", 1, {}, {}},
        {"InternationalNames", 2, {true, false}, {}},
        {"InternationalNamesInUtf16", 3, {true, true}, {}},
        {"MultiLineRecordsInUtf16LE", 4, records, {"/COLUMN:FullName"}},
        {"MultiLineRecordsInUtf16BE", 5, recordsBigEndian, {"/COLUMN:FullName"}},
        {"LargeListingPreparedAlongside", 6, large, {}, 70000},
        {"LargeListingByDepth", 7, large, {"/DEPTH:2"}, 70000}};
    for (const Listing &listing : listings) {
        testing::RegisterTest("Differential", listing.name, nullptr, nullptr, __FILE__, __LINE__,
                              [listing]() -> testing::Test * {
                                  return new DifferentialTest(listing.lines, listing.seed,
                                                              listing.style, listing.switches);
                              });
    }
}

} // namespace e2e
