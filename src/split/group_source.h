// Where the groups come from: the rest of the ordering, the grouping (finding
// where each group ends; the reports call it "tokenized") and
// the naming of each group run on a thread of their own, a little ahead of
// the writing, so that one core prepares while the other creates files.
#pragma once

#include "base/process_state.h"
#include "input/grouping.h"
#include "split/output_name.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A group as the writer takes it: where its lines end (they begin where the
// group before ended) and what its file is called.
struct PreparedGroup {
    std::size_t end = 0;
    OutputName parts;
    std::string firstName; // the first candidate, in the output folder
    std::uint64_t key = 0; // foldedNameHash(firstName)
    // The bytes of the group's file, made ahead for a small group (one
    // block at most) while there is room for them; else null, and the
    // writer makes them. They stand in the source's room for bytes made
    // ahead until the writer takes the next group.
    const char *bytes = nullptr;
    std::size_t byteCount = 0;
    std::size_t charged = 0; // of that room, with what was passed over to reach them
};

// Takes the loaded store, its ordering perhaps unfinished, and gives its
// groups in order. The "lines tokenized" reports come out as the grouping
// goes on; the writer's reports given to report() wait behind them, as do
// messages (a failure says what came before it in the order it came).
class GroupSource {
  public:
    // The groups of the run's options (their /DEPTH and output folder).
    // allFirst: every group is prepared before the writer takes the first,
    // as all() needs.
    GroupSource(std::string prefix, const RunOptions &options, bool allFirst = false);
    ~GroupSource();
    GroupSource(const GroupSource &) = delete;
    GroupSource &operator=(const GroupSource &) = delete;

    // The next group; false when there is none left. A failure of the
    // preparing thread (no memory) is thrown here. The group given before
    // in group is done with: the room of its bytes is given back.
    bool next(PreparedGroup &group);
    // Every group, in order, once all are prepared (made with allFirst);
    // next() then gives them one by one.
    const std::deque<PreparedGroup> &all();
    // A report of the writer's, in its place after the grouping reports.
    void report(std::string_view text);
    // The lines below this one are in order and may be read (and asked for
    // ahead); the ones above may still be moving.
    std::size_t readyEnd() const { return readyEnd_; }

  private:
    void prepare();
    // Takes what the preparing thread has handed over (untilDone: once it
    // has handed over every group) and lets out the reports due.
    void take(bool untilDone);
    void name(std::size_t end, std::deque<PreparedGroup> &into);
    // Makes the group's bytes ahead when they fit in a block and in the room
    // left for bytes made ahead.
    void makeBytes(std::size_t first, PreparedGroup &group);
    // Hands the named groups over; returns how many more the writer has room for.
    std::size_t publish(std::deque<PreparedGroup> &named, std::size_t grouped, bool groupingDone,
                        bool done);
    void reportGroupedUpTo(std::size_t count);
    // Waits for the grouping to end and writes every report held back.
    void finishReports();

    const std::string prefix_;
    const RunOptions &options_;
    // Shared between the two threads, under the mutex:
    std::mutex mutex_;
    std::condition_variable groupsReady_;
    std::condition_variable roomLeft_;
    std::deque<PreparedGroup> ready_;
    std::size_t grouped_ = 0;
    bool groupingDone_ = false;
    bool done_ = false;
    bool stop_ = false; // the writer has ended: nothing more is wanted
    std::exception_ptr failed_;
    // Groups the writer is done with, handed back with each take: their
    // names' memory is given back on the thread that took it.
    std::vector<PreparedGroup> handedBack_;
    // The preparing thread's own: where each group ends, and where the
    // next group to be named begins.
    std::vector<std::size_t> ends_;
    std::size_t readyLimit_; // how many named groups may wait for the writer
    std::size_t nextFirst_ = 0;
    std::vector<std::string_view> naming_; // the pieces naming the group being named
    const bool makesBytes_;                // groups' bytes are made ahead here
    // The room for bytes made ahead: one piece of memory, taken in turn from
    // its start, as the groups come, and given back in the same order by the
    // writer (no allocation on one thread freed on the other).
    std::unique_ptr<char[]> madeRoom_;
    std::size_t madeAt_ = 0; // where the next group's bytes go (the preparing thread's)
    // Of that room, what is taken and not yet given back by the writer.
    std::atomic<std::size_t> madeBytes_{0};
    // The writer's own:
    std::deque<PreparedGroup> taken_;
    std::vector<PreparedGroup> doneWith_; // to be handed back
    bool preparingDone_ = false;          // every group is handed over
    std::size_t readyEnd_ = 0;
    std::size_t reportedUpTo_ = 0; // "lines tokenized" reports written below this count
    bool groupingReported_ = false;
    std::string held_;
    std::thread helper_;
};
