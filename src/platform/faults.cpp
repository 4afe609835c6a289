/*
 * Decides, for the fault build, which calls of each platform operation fail. The plan is read once
 * from the environment variable NORVEX_FAULTS into a per-kind first and last failing call number.
 * Each call of injectFault bumps that kind's shared atomic counter and checks it against the
 * range. FAULT_NAMES links each Fault to the name used in the plan, and indexOf and readPlan find
 * a kind's slot by searching it.
 */
#include "platform/faults.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {
namespace {

struct FaultName {
    Fault fault;
    std::string_view name;
};
constexpr FaultName FAULT_NAMES[] = {{Fault::Allocate, "allocate"},
                                     {Fault::OpenDenied, "open-denied"},
                                     {Fault::Read, "read"},
                                     {Fault::Create, "create"},
                                     {Fault::Write, "write"},
                                     {Fault::Close, "close"},
                                     {Fault::RenameExists, "rename-exists"},
                                     {Fault::RenameFails, "rename-fails"},
                                     {Fault::RenameRefused, "rename-refused"},
                                     {Fault::Interrupt, "interrupt"},
                                     {Fault::WorkTaken, "work-taken"},
                                     {Fault::Unseen, "unseen"},
                                     {Fault::Changed, "changed"},
                                     {Fault::CoarseStamps, "coarse-stamps"},
                                     {Fault::Flush, "flush"},
                                     {Fault::OwnConsole, "own-console"},
                                     {Fault::MakeFolder, "make-folder"},
                                     {Fault::LockBusy, "lock-busy"},
                                     {Fault::Remove, "remove"}};
// Sizes the plan arrays and counters; the table holds every enumerator of Fault, so indexOf finds
// each one.
constexpr int KIND_COUNT = sizeof FAULT_NAMES / sizeof FAULT_NAMES[0];

struct Plan {
    long failAt[KIND_COUNT] = {};   // 0: never
    long lastFail[KIND_COUNT] = {}; // the last call that fails; 0: every later one
};

int indexOf(Fault fault) {
    for (int i = 0; i < KIND_COUNT; ++i) {
        if (FAULT_NAMES[i].fault == fault) return i;
    }
    return 0;
}

// Items without a colon and unknown names are skipped; a name given twice keeps its last item. A
// count that is not a number reads as 0, which never fails.
Plan readPlan() {
    Plan plan;
    const char *text = std::getenv("NORVEX_FAULTS");
    if (text == nullptr) return plan;
    std::string_view rest(text);
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        // Without a further comma the remainder becomes empty, which ends the loop after this
        // item.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = item.substr(0, colon);
        std::string_view count = item.substr(colon + 1);
        for (int i = 0; i < KIND_COUNT; ++i) {
            if (FAULT_NAMES[i].name != name) continue;
            std::string number(count);
            char *rest = nullptr;
            plan.failAt[i] = std::strtol(number.c_str(), &rest, 10);
            // "read:3-5" gives 3 and 5, "write:2+" gives 2 and 0 (no end), and "close:4" gives 4
            // and 4.
            plan.lastFail[i] = *rest == '+'   ? 0
                               : *rest == '-' ? std::strtol(rest + 1, nullptr, 10)
                                              : plan.failAt[i];
        }
    }
    return plan;
}

} // namespace

bool injectFault(Fault fault) {
    // Read on the first call only, so the variable must be set before the program starts using the
    // platform.
    static const Plan plan = readPlan();
    // Counted across threads: a large listing is read on two at once.
    static std::atomic<long> calls[KIND_COUNT] = {};
    int i = indexOf(fault);
    // Counted even when the kind has no plan, so N always means the Nth call of the whole run.
    // With "read:3-5", calls 3, 4 and 5 fail and call 6 does not.
    long call = ++calls[i];
    if (plan.failAt[i] <= 0) return false;
    return call >= plan.failAt[i] && (plan.lastFail[i] == 0 || call <= plan.lastFail[i]);
}

} // namespace platform
