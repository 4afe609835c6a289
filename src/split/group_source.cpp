#include "split/group_source.h"

#include "base/process_state.h"
#include "base/report.h"
#include "input/line_store.h"
#include "split/group_bytes.h"
#include "text/text.h"
#include "text/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace {

// Below this many lines the groups are prepared before the first is
// written: a second thread would cost more than it saves.
constexpr std::size_t PARALLEL_LINES = 1 << 14;

// How many named groups wait for the writer at most: the names of every
// group at once would cost memory for nothing.
constexpr std::size_t READY_GROUPS = 1024;

// Bytes made ahead for the writer at most: enough to keep the writer from
// making any while the preparing keeps ahead, little beside the listing.
// The writer then spends its time on the file calls; the lines, spread over
// the listing, are gathered on the other core.
constexpr std::size_t MADE_BYTES = std::size_t{8} << 20;
// Below this many bytes a group is left to the writer: making it ahead
// saves little, and a listing of small groups leaves the room for bytes
// made ahead untouched.
constexpr std::size_t FEWEST_MADE_BYTES = 1024;

// Progress is reported for every this many lines grouped.
constexpr std::size_t GROUPED_STEP = 100;

void reportGrouped(std::size_t count, std::string_view ending) {
    std::string report = "  ";
    appendDecimal(report, count);
    report += " lines tokenized.";
    report += ending;
    progress(report);
}

} // namespace

GroupSource::GroupSource(std::string prefix, const RunOptions &options, bool allFirst)
    : prefix_(std::move(prefix)), options_(options),
      readyLimit_(allFirst ? SIZE_MAX : READY_GROUPS),
      // Records read in place come from all over the listing: where memory
      // runs short, their bytes are gathered by the writer alone, as they
      // are read, with nothing more kept.
      makesBytes_(!lineStore.recordsSpanLines() || !lineStore.shortEntries()) {
    // Without the room, the writer makes every group's bytes itself.
    if (makesBytes_) madeRoom_.reset(new (std::nothrow) char[MADE_BYTES]);
    bool started = false;
    if (lineStore.size() >= PARALLEL_LINES) {
        try {
            helper_ = std::thread([this] { prepare(); });
            started = true;
        } catch (const std::exception &) {
            // Without a second thread the groups are prepared here, first.
        }
    }
    if (!started) {
        // Nobody takes groups meanwhile: all of them are named at once.
        readyLimit_ = SIZE_MAX;
        prepare();
    }
    holdMessagesFor([this] { finishReports(); });
}

GroupSource::~GroupSource() {
    holdMessagesFor(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    roomLeft_.notify_one();
    if (helper_.joinable()) helper_.join();
}

void GroupSource::name(std::size_t end, std::deque<PreparedGroup> &into) {
    namePiecesOf(lineStore.path(end - 1), doubleByteOf(lineStore.encoding()), options_.depth,
                 naming_);
    PreparedGroup group;
    group.end = end;
    group.parts = outputNameOf(prefix_, naming_, end - nextFirst_, lineStore.encoding());
    group.firstName = options_.outputPath(candidateName(group.parts, 1));
    group.key = foldedNameHash(group.firstName);
    makeBytes(nextFirst_, group);
    into.push_back(std::move(group));
    nextFirst_ = end;
}

void GroupSource::makeBytes(std::size_t first, PreparedGroup &group) {
    if (!madeRoom_) return;
    // The store is read as it is: a record read in place gets back the byte
    // that ended its path only when the writer reads it.
    const std::uint64_t size = groupSize(lineStore, first, group.end, /*leaveStore=*/true);
    if (size < FEWEST_MADE_BYTES || size > WRITE_BLOCK_SIZE) return;
    // The group's bytes in one piece: after the last group's, or from the
    // room's start when they do not fit before its end.
    std::size_t at = madeAt_;
    std::size_t charged = static_cast<std::size_t>(size);
    if (at + size > MADE_BYTES) {
        charged += MADE_BYTES - at;
        at = 0;
    }
    if (madeBytes_.load(std::memory_order_acquire) + charged > MADE_BYTES) return;
    char *bytes = madeRoom_.get() + at;
    std::size_t made = 0;
    makeGroupBytes(
        lineStore, bytes, first, group.end, group.end,
        [&](const char *, std::size_t count) {
            made += count;
            return true;
        },
        static_cast<std::size_t>(size), /*leaveStore=*/true);
    // Were the size wrong, the bytes are not used (and the room not taken).
    if (made != size) return;
    madeAt_ = at + made;
    madeBytes_.fetch_add(charged, std::memory_order_release);
    group.bytes = bytes;
    group.byteCount = made;
    group.charged = charged;
}

void GroupSource::prepare() {
    try {
        const std::size_t size = lineStore.size();
        GroupBoundary boundary(doubleByteOf(lineStore.encoding()), options_.depth);
        std::size_t k = 0, named = 0, room = readyLimit_;
        std::deque<PreparedGroup> batch;
        // Where the store found the folders, only the first line of each
        // may end a group.
        const std::vector<std::size_t> &folderStarts = lineStore.folderStarts();
        const std::size_t inFolders = folderStarts.empty() ? size : folderStarts.front();
        auto nextStart = folderStarts.begin();
        // The grouping never waits for the writer: its reports, and the
        // writer's behind them, come out as soon as it can go.
        for (bool more = true; more;) {
            more = lineStore.orderMore();
            const std::size_t upTo = lineStore.orderedCount();
            for (; k < std::min(upTo, inFolders); ++k) {
                if (k + PREFETCH_DISTANCE < upTo) lineStore.prefetch(k + PREFETCH_DISTANCE);
                if (boundary.endsBefore(lineStore.path(k))) ends_.push_back(k);
            }
            for (; nextStart != folderStarts.end() && *nextStart < upTo; ++nextStart) {
                if (boundary.endsBefore(lineStore.path(*nextStart))) ends_.push_back(*nextStart);
            }
            k = std::max(k, upTo);
            if (!more && size > 0) ends_.push_back(size);
            for (; named < ends_.size() && batch.size() < room; ++named)
                name(ends_[named], batch);
            room = publish(batch, k, !more, !more && named == ends_.size());
        }
        // The naming keeps only a few groups ahead of the writer.
        while (named < ends_.size()) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                roomLeft_.wait(lock, [this] { return stop_ || ready_.size() <= readyLimit_ / 2; });
                if (stop_) return;
                room = readyLimit_ - ready_.size();
            }
            for (; named < ends_.size() && batch.size() < room; ++named)
                name(ends_[named], batch);
            publish(batch, size, true, named == ends_.size());
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = std::current_exception();
            groupingDone_ = done_ = true;
        }
        groupsReady_.notify_one();
    }
}

std::size_t GroupSource::publish(std::deque<PreparedGroup> &named, std::size_t grouped,
                                 bool groupingDone, bool done) {
    std::size_t room = 0;
    std::vector<PreparedGroup> handedBack;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handedBack.swap(handedBack_);
        if (ready_.empty())
            ready_.swap(named);
        else
            std::move(named.begin(), named.end(), std::back_inserter(ready_));
        grouped_ = grouped;
        groupingDone_ = groupingDone;
        done_ = done;
        room = readyLimit_ - std::min(ready_.size(), readyLimit_);
    }
    named.clear();
    groupsReady_.notify_one();
    handedBack.clear();
    return room;
}

void GroupSource::take(bool untilDone) {
    std::size_t grouped = 0;
    bool groupingDone = false;
    std::exception_ptr failed;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        groupsReady_.wait(lock, [&] { return done_ || (!untilDone && !ready_.empty()); });
        // Once the preparing thread has ended, nobody takes them back.
        preparingDone_ = done_;
        if (!done_ && handedBack_.empty()) handedBack_.swap(doneWith_);
        if (taken_.empty())
            taken_.swap(ready_);
        else
            std::move(ready_.begin(), ready_.end(), std::back_inserter(taken_));
        ready_.clear();
        grouped = grouped_;
        groupingDone = groupingDone_;
        failed = failed_;
    }
    roomLeft_.notify_one();
    if (preparingDone_) doneWith_.clear();
    if (failed) std::rethrow_exception(failed);
    if (!taken_.empty()) readyEnd_ = taken_.back().end;
    reportGroupedUpTo(grouped);
    if (groupingDone) finishReports();
}

const std::deque<PreparedGroup> &GroupSource::all() {
    take(true);
    return taken_;
}

bool GroupSource::next(PreparedGroup &group) {
    if (group.bytes) madeBytes_.fetch_sub(group.charged, std::memory_order_release);
    group.bytes = nullptr;
    if (!preparingDone_ && !group.firstName.empty()) doneWith_.push_back(std::move(group));
    if (taken_.empty()) take(false);
    if (taken_.empty()) return false;
    group = std::move(taken_.front());
    taken_.pop_front();
    return true;
}

void GroupSource::reportGroupedUpTo(std::size_t count) {
    if (quietMode) return;
    for (; reportedUpTo_ < count; reportedUpTo_ += GROUPED_STEP)
        reportGrouped(reportedUpTo_, " \r");
}

void GroupSource::report(std::string_view text) {
    if (groupingReported_)
        progress(text);
    else
        held_ += text;
}

void GroupSource::finishReports() {
    if (groupingReported_) return;
    groupingReported_ = true;
    holdMessagesFor(nullptr);
    std::size_t grouped = 0;
    bool failed = false;
    {
        // The grouping never waits for the writer, so this wait ends.
        std::unique_lock<std::mutex> lock(mutex_);
        groupsReady_.wait(lock, [this] { return groupingDone_; });
        grouped = grouped_;
        failed = failed_ != nullptr;
    }
    reportGroupedUpTo(grouped);
    if (!failed && !quietMode) reportGrouped(grouped, "\n");
    progress(held_);
    held_ = {};
}
