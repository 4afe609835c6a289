// Conditions a table row cannot make: a full file system, a real signal in
// the middle of a run, a reader that goes away.
#include "listing_generator.h"
#include "runner.h"
#include "tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

// Every output file in folder holds as many lines as its name says; returns
// all their lines, sorted, for the comparison with the listing's.
std::vector<std::string> checkedOutputLines(const fs::path &folder, const std::string &listing) {
    std::vector<std::string> all;
    for (const auto &[name, bytes] : filesBelow(folder)) {
        if (name == listing) continue;
        EXPECT_NE(name, "temp.csv") << "the working file is left behind";
        std::size_t end = name.rfind(".csv");
        std::size_t open = name.rfind(" (");
        std::size_t countEnd = open != std::string::npos && open < end ? open : end;
        std::size_t underscore = name.rfind('_', countEnd);
        if (end == std::string::npos || underscore == std::string::npos) {
            ADD_FAILURE() << "unexpected file " << name;
            continue;
        }
        std::vector<std::string_view> lines = support::linesOf(bytes);
        EXPECT_EQ(std::to_string(lines.size()),
                  name.substr(underscore + 1, countEnd - underscore - 1))
            << "file " << name << " is not complete";
        all.insert(all.end(), lines.begin(), lines.end());
    }
    std::sort(all.begin(), all.end());
    return all;
}

// A scratch folder (root) with a folder work in it, where the program runs.
struct Scratch {
    fs::path root = scratchFolder();
    fs::path work = root / "work";
    Scratch() { fs::create_directories(work); }
};

std::vector<std::string> sortedLinesOf(const fs::path &listing) {
    std::string text = support::readFile(listing);
    std::vector<std::string_view> views = support::linesOf(text);
    std::vector<std::string> lines(views.begin(), views.end());
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A real SIGINT in the middle of a run: finished files stay complete, the
// working file goes, and a second run completes the set without copies.
class InterruptTest : public testing::Test {
  public:
    void TestBody() override {
        Scratch scratch;
        const fs::path &root = scratch.root, &work = scratch.work;
        const std::string listing = "Big_1.csv";
        ASSERT_TRUE(generateListing(work / listing, 200000, 7));
        int fd = -1;
        pid_t child = support::startWithPipe({options.program, listing}, work, root / "stderr", fd);
        std::string seen;
        std::size_t written = 0;
        char buffer[4096];
        bool signalled = false;
        for (;;) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(got));
            written = 0;
            for (std::size_t at = seen.find(" written. "); at != std::string::npos;
                 at = seen.find(" written. ", at + 1))
                ++written;
            if (!signalled && written >= 20) {
                kill(child, SIGINT);
                signalled = true;
            }
        }
        close(fd);
        ASSERT_TRUE(signalled) << "the run ended before 20 files were written";
        EXPECT_EQ(support::waitFor(child), 130);
        EXPECT_EQ(support::readFile(root / "stderr").rfind("Failure: interrupted; ", 0), 0u)
            << support::readFile(root / "stderr");
        std::vector<std::string> partial = checkedOutputLines(work, listing);
        EXPECT_FALSE(partial.empty());

        Outcome second = runProgram({options.program, listing, "/quiet"}, {}, work, root);
        EXPECT_EQ(second.exitCode, 0) << second.err;
        EXPECT_EQ(checkedOutputLines(work, listing), sortedLinesOf(work / listing));
        removeUnlessFailed(root);
    }
};

// A reader that goes away (norvex ... | head) stops the reports, not the
// work: every group is still written, and the run succeeds.
class ClosedOutputTest : public testing::Test {
  public:
    void TestBody() override {
        Scratch scratch;
        const fs::path &root = scratch.root, &work = scratch.work;
        const std::string listing = "Pipe_1.csv";
        ASSERT_TRUE(generateListing(work / listing, 6000, 5));
        int fd = -1;
        pid_t child = support::startWithPipe({options.program, listing}, work, root / "stderr", fd);
        close(fd);
        EXPECT_EQ(support::waitFor(child), 0) << support::readFile(root / "stderr");
        EXPECT_EQ(checkedOutputLines(work, listing), sortedLinesOf(work / listing));
        removeUnlessFailed(root);
    }
};

// A file system that fills up during the run: the failure is reported, no
// file is left shorter than its name says, and the working file is gone.
class FullDiskTest : public testing::Test {
  public:
    void TestBody() override {
        fs::path root = scratchFolder();
        fs::path full = root / "full";
        fs::create_directories(full);
        std::string command = "mount -t tmpfs -o size=64k tmpfs '" + full.string() + "' 2>&1";
        if (std::system(command.c_str()) != 0) {
            fs::remove_all(root);
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount rights)";
        }
        const std::string listing = "Big_1.csv";
        ASSERT_TRUE(generateListing(root / listing, 4000, 9));
        Outcome outcome = runProgram({options.program, "../" + listing, "/quiet"}, {}, full, root);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(visible(outcome.err),
                  visible(consoleText("Failure: unable to write the working file temp.csv.\n")));
        checkedOutputLines(full, listing);
        std::string unmount = "umount '" + full.string() + "'";
        EXPECT_EQ(std::system(unmount.c_str()), 0);
        removeUnlessFailed(root);
    }
};

// A power cut the moment a run has said it is done: the disk holds only what
// the system had written to it. A copy of a small ext4 disk, taken right
// after the run, is mounted again (its journal replayed, as after a cut):
// every file must be there and complete.
class PowerCutTest : public testing::Test {
  public:
    void TestBody() override {
        fs::path root = scratchFolder();
        fs::path disk = root / "disk.img", copy = root / "copy.img";
        fs::path mounted = root / "mounted", again = root / "again";
        fs::create_directories(mounted);
        fs::create_directories(again);
        auto shell = [](const std::string &command) {
            return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
        };
        if (!shell("truncate -s 64M '" + disk.string() + "' && mkfs.ext4 -q '" + disk.string() +
                   "' && mount -o loop '" + disk.string() + "' '" + mounted.string() + "'")) {
            fs::remove_all(root);
            GTEST_SKIP() << "cannot make and mount an ext4 disk here (needs mkfs.ext4, root and "
                            "loop devices)";
        }
        const std::string listing = "Cut_1.csv";
        fs::path out = mounted / "out";
        fs::create_directories(out);
        ASSERT_TRUE(generateListing(mounted / listing, 20000, 11));
        ASSERT_TRUE(shell("sync"));
        Outcome outcome = runProgram({options.program, "../" + listing, "/quiet"}, {}, out, root);
        bool copied = shell("cp '" + disk.string() + "' '" + copy.string() + "'");
        std::vector<std::string> expected = sortedLinesOf(mounted / listing);
        shell("umount '" + mounted.string() + "'");
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        ASSERT_TRUE(copied);
        ASSERT_TRUE(shell("mount -o loop '" + copy.string() + "' '" + again.string() + "'"));
        EXPECT_EQ(checkedOutputLines(again / "out", listing), expected);
        shell("umount '" + again.string() + "'");
        removeUnlessFailed(root);
    }
};

// Another program goes for the working file while a large group is written:
// it deletes it and puts a file of its own in its place, or writes lines of
// its own into it. What is published under the group's name is the group,
// or nothing is, and the run says so.
class WorkingFileForeignTest : public testing::Test {
  public:
    enum class Attack { Swap, WriteInto };
    explicit WorkingFileForeignTest(Attack attack) : attack_(attack) {}

    void TestBody() override {
        Scratch scratch;
        const fs::path &root = scratch.root, &work = scratch.work;
        const std::string listing = "Big_1.csv";
        std::string text;
        constexpr int LINES = 400000;
        for (int i = 0; i < LINES; ++i)
            text += "D:\\Huge\\f" + std::to_string(1000000 + i) + ".txt,12345\r\n";
        support::writeFile(work / listing, text);
        const std::string forged = "X:\\FORGED\\evil.txt,666\r\n";
        std::atomic<bool> done{false};
        std::atomic<bool> reached{false};
        std::thread other([&] {
            fs::path name = work / "temp.csv";
            while (!done) {
                if (attack_ == Attack::Swap) {
                    std::error_code error;
                    if (fs::remove(name, error)) {
                        support::writeFile(name, forged);
                        reached = true;
                        return;
                    }
                } else if (std::FILE *into = std::fopen(name.c_str(), "r+b")) {
                    std::fputs(forged.c_str(), into);
                    reached = std::fclose(into) == 0 || reached;
                }
            }
        });
        Outcome outcome = runProgram({options.program, listing, "/quiet"}, {}, work, root);
        done = true;
        other.join();
        const std::string published = "Big_Huge_" + std::to_string(LINES) + ".csv";
        for (const auto &[name, bytes] : filesBelow(work)) {
            if (name == "temp.csv") continue;
            EXPECT_EQ(bytes.find("FORGED"), std::string::npos) << name << " holds the foreign line";
        }
        if (outcome.exitCode == 0) {
            EXPECT_EQ(support::readFile(work / published), text);
        } else {
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_EQ(outcome.err, "Failure: the working file temp.csv was changed by another "
                                   "program; " +
                                       published + " was not written.\n");
            EXPECT_FALSE(fs::exists(work / published));
            EXPECT_TRUE(reached);
        }
        std::cout << "working file " << (reached ? "reached" : "never seen") << ", exit code "
                  << outcome.exitCode << "\n";
        removeUnlessFailed(root);
    }

  private:
    Attack attack_;
};

// Another program rewrites the listing in place, again and again, with a
// version of the same size while the runs read it: each run either refuses
// the listing or splits one whole version of it, never lines of both. The
// listing's times are kept in steps of two seconds, as FAT keeps them, so
// that its stamp cannot tell the writes apart.
class ListingRewrittenWhileReadTest : public testing::Test {
  public:
    void TestBody() override {
        Scratch scratch;
        const fs::path &root = scratch.root, &work = scratch.work;
        const std::string listing = "Race_1.csv";
        constexpr int LINES = 100000;
        std::string versions[2];
        for (int v = 0; v < 2; ++v) {
            for (int i = 0; i < LINES; ++i)
                versions[v] += std::string("D:\\") + "AB"[v] + "\\f" + std::to_string(1000000 + i) +
                               ".txt," + "12"[v] + "\r\n";
        }
        support::writeFile(work / listing, versions[0]);
        std::atomic<bool> done{false};
        std::thread other([&] {
            int into = ::open((work / listing).c_str(), O_WRONLY);
            for (int v = 1; !done && into >= 0; v ^= 1) {
                const std::string &text = versions[v];
                if (::pwrite(into, text.data(), text.size(), 0) < 0) break;
            }
            if (into >= 0) ::close(into);
        });
        int refused = 0, split = 0;
        for (int run = 0; run < 6; ++run) {
            fs::path out = root / ("out" + std::to_string(run));
            fs::create_directories(out);
            Outcome outcome = runProgram({options.faultsProgram, "../work/" + listing, "/quiet"},
                                         {{"NORVEX_FAULTS", "coarse-stamps:1+"}}, out, root);
            auto files = filesBelow(out);
            if (outcome.exitCode != 0) {
                EXPECT_EQ(outcome.exitCode, 1);
                EXPECT_EQ(outcome.err, "Failure: the specified csv file changed while it was "
                                       "read; run again when it is complete.\n");
                EXPECT_TRUE(files.empty());
                ++refused;
                continue;
            }
            ++split;
            EXPECT_EQ(files.size(), 1u) << "lines of two versions";
            for (const auto &[name, bytes] : files)
                EXPECT_TRUE(bytes == versions[0] || bytes == versions[1]) << name;
        }
        done = true;
        other.join();
        std::cout << refused << " runs refused the listing, " << split << " split one version\n";
        removeUnlessFailed(root);
    }
};

class TwoRunsAndALateFileTest : public testing::Test {
  public:
    void TestBody() override {
        Scratch scratch;
        const fs::path &root = scratch.root, &work = scratch.work;
        fs::path reference = root / "reference";
        fs::create_directories(reference);
        const std::string listing = "Two_1.csv";
        ASSERT_TRUE(generateListing(work / listing, 200000, 11));
        fs::copy_file(work / listing, reference / listing);
        Outcome alone = runProgram({options.program, listing}, {}, reference, root);
        ASSERT_EQ(alone.exitCode, 0) << alone.err;
        std::size_t lastWritten = alone.out.rfind(" written. ");
        std::size_t lastReport = alone.out.rfind("\n  ", lastWritten);
        std::string late = alone.out.substr(lastReport + 3, lastWritten - lastReport - 3);
        ASSERT_TRUE(fs::exists(reference / late)) << late;

        // The first run's reports go to a pipe that is read up to its first
        // written file, then no more: once the pipe is full, the run waits
        // in the middle of its files.
        int fd = -1;
        pid_t first =
            support::startWithPipe({options.program, listing}, work, root / "first-err", fd);
        std::string reports;
        char buffer[4096];
        bool writing = false;
        for (ssize_t got; !writing && (got = read(fd, buffer, sizeof buffer)) > 0;) {
            reports.append(buffer, static_cast<std::size_t>(got));
            writing = reports.find(" written. ") != std::string::npos;
        }
        ASSERT_TRUE(writing) << "the first run wrote no file";
        Outcome second = runProgram({options.program, listing, "/quiet"}, {}, work, root);
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.err, "Failure: another norvex run is writing in this folder; run again "
                              "when it has ended.\n");
        support::writeFile(work / ".late", support::readFile(reference / late));
        fs::rename(work / ".late", work / late);

        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
            reports.append(buffer, static_cast<std::size_t>(got));
        close(fd);
        EXPECT_EQ(support::waitFor(first), 0) << support::readFile(root / "first-err");
        EXPECT_NE(reports.find("  " + late + " already present. "), std::string::npos) << late;
        expectFiles(filesBelow(reference), filesBelow(work));
        removeUnlessFailed(root);
    }
};

// Large listings are ordered and their groups named on a second thread
// while the files are written (small ones before the first file): either
// way the reports come out as one thread would give them, the tokenizing
// ones first, and a failure comes after every report before it.
class ManyGroupsTest : public testing::Test {
  public:
    ManyGroupsTest(std::size_t groups, long failingWrite)
        : groups_(groups), failingWrite_(failingWrite) {}

    void TestBody() override {
        Scratch scratch;
        const std::string listing = "Many_1.csv";
        // Group g holds 1 to 5 lines; the listing has them in scattered order.
        std::vector<std::vector<std::string>> groups(groups_);
        std::vector<std::string> lines;
        for (std::size_t g = 0; g < groups_; ++g) {
            for (std::size_t i = 0; i <= (g * 7) % 5; ++i) {
                char line[64];
                std::snprintf(line, sizeof line, "D:\\F%05zu\\f%zu.txt,%zu", g, i, g + i);
                groups[g].push_back(line);
                lines.push_back(line);
            }
        }
        for (std::size_t k = lines.size() - 1; k > 0; --k)
            std::swap(lines[k], lines[(k * 7919) % (k + 1)]);
        std::string text;
        for (const std::string &line : lines)
            text += line + "\n";
        support::writeFile(scratch.work / listing, text);

        const std::size_t total = lines.size();
        std::string out = "  " + std::to_string(total) + " lines registered for: " + listing + "\n";
        for (std::size_t k = 0; k < total; k += 100)
            out += "  " + std::to_string(k) + " lines tokenized. \r";
        out += "  " + std::to_string(total) + " lines tokenized.\n";
        std::map<std::string, std::string> files;
        files[listing] = text;
        std::size_t written = 0;
        for (std::size_t g = 0; g < groups_; ++g) {
            if (failingWrite_ > 0 && g + 1 == static_cast<std::size_t>(failingWrite_)) break;
            char name[64];
            std::snprintf(name, sizeof name, "Many_F%05zu_%zu.csv", g, groups[g].size());
            for (const std::string &line : groups[g])
                files[name] += line + "\r\n";
            written += groups[g].size();
            out += "  " + std::string(name) + " written. " +
                   std::to_string(static_cast<std::uint64_t>(static_cast<double>(written) /
                                                             static_cast<double>(total) * 100.0)) +
                   "% done.\n";
        }
        if (failingWrite_ == 0) {
            out += "  " + std::to_string(groups_) + " files in " +
                   scratch.work.lexically_normal().string() + ": " + std::to_string(groups_) +
                   " written, 0 already present.\n";
        }
        support::Environment env;
        std::string program = options.program;
        if (failingWrite_ > 0) {
            program = options.faultsProgram;
            env.emplace_back("NORVEX_FAULTS", "write:" + std::to_string(failingWrite_));
        }
        Outcome outcome = runProgram({program, listing}, env, scratch.work, scratch.root);
        std::size_t reports = outcome.out.find("  " + std::to_string(total) + " lines registered");
        ASSERT_NE(reports, std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.substr(reports), consoleText(out));
        if (failingWrite_ > 0) {
            EXPECT_EQ(outcome.exitCode, 1);
            EXPECT_EQ(outcome.err,
                      consoleText("Failure: unable to write the working file temp.csv.\n"));
        } else {
            EXPECT_EQ(outcome.exitCode, 0);
            EXPECT_EQ(outcome.err, "");
        }
        expectFiles(files, filesBelow(scratch.work));
        removeUnlessFailed(scratch.root);
    }

  private:
    std::size_t groups_;
    long failingWrite_;
};

} // namespace

void registerRealConditionTests() {
    testing::RegisterTest("RealConditions", "FullDisk", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test * { return new FullDiskTest; });
    if (!options.windows) {
        testing::RegisterTest("RealConditions", "PowerCut", nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test * { return new PowerCutTest; });
    }
    struct ManyGroups {
        const char *name;
        std::size_t groups;
        long failingWrite;
    };
    for (const ManyGroups &many : {ManyGroups{"ManyGroupsPreparedFirst", 2000, 0},
                                   ManyGroups{"ManyGroupsPreparedAlongside", 6000, 0},
                                   ManyGroups{"ManyGroupsFailingEarly", 6000, 5},
                                   ManyGroups{"ManyGroupsFailingMidway", 6000, 3000}}) {
        // Wine takes minutes for thousands of files in one folder.
        if (options.windows) break;
        testing::RegisterTest("RealConditions", many.name, nullptr, nullptr, __FILE__, __LINE__,
                              [many]() -> testing::Test * {
                                  return new ManyGroupsTest(many.groups, many.failingWrite);
                              });
    }
    if (options.windows)
        return; // Wine passes neither a signal nor a closed pipe on as Windows would
    testing::RegisterTest("RealConditions", "Interrupt", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test * { return new InterruptTest; });
    using Attack = WorkingFileForeignTest::Attack;
    struct Foreign {
        const char *name;
        Attack attack;
    };
    for (const Foreign &foreign : {Foreign{"WorkingFileSwap", Attack::Swap},
                                   Foreign{"WorkingFileWrittenInto", Attack::WriteInto}}) {
        const Attack attack = foreign.attack;
        testing::RegisterTest(
            "RealConditions", foreign.name, nullptr, nullptr, __FILE__, __LINE__,
            [attack]() -> testing::Test * { return new WorkingFileForeignTest(attack); });
    }
    testing::RegisterTest("RealConditions", "ListingRewrittenWhileRead", nullptr, nullptr, __FILE__,
                          __LINE__,
                          []() -> testing::Test * { return new ListingRewrittenWhileReadTest; });
    testing::RegisterTest("RealConditions", "TwoRunsAndALateFile", nullptr, nullptr, __FILE__,
                          __LINE__,
                          []() -> testing::Test * { return new TwoRunsAndALateFileTest; });
    testing::RegisterTest("RealConditions", "ClosedOutput", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test * { return new ClosedOutputTest; });
}

} // namespace e2e
