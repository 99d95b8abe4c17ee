#include "support/FreezeMeter.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <time.h>

namespace {
constexpr qint64 kBeatNs = 1'000'000;
// A beat later than this was not the scheduler's ordinary slack.
constexpr qint64 kLateNs = 8'000'000;

qint64 monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class Meter {
public:
    Meter() {
        lastBeat_ = monotonicNs();
        // Detached: it only reads the clock, and the process may end at any time.
        std::thread([this] { beat(); }).detach();
    }

    qint64 frozenNs() {
        std::lock_guard<std::mutex> lock(mutex_);
        // A freeze the beating thread has not woken from yet counts too: the
        // threads of a thawed process run again in no set order.
        const qint64 late = monotonicNs() - lastBeat_;
        return frozen_ + (late > kLateNs ? late - kBeatNs : 0);
    }

private:
    [[noreturn]] void beat() {
        for (;;) {
            timespec pause{0, kBeatNs};
            nanosleep(&pause, nullptr);
            std::lock_guard<std::mutex> lock(mutex_);
            const qint64 now = monotonicNs();
            const qint64 late = now - lastBeat_;
            if (late > kLateNs) frozen_ += late - kBeatNs;
            lastBeat_ = now;
        }
    }

    std::mutex mutex_;
    qint64 lastBeat_ = 0;
    qint64 frozen_ = 0;
};
}  // namespace

namespace freezes {

bool expected() {
    static const bool stalls = std::getenv("HAMMER_STALL") && *std::getenv("HAMMER_STALL");
    return stalls;
}

qint64 frozenMs() {
    if (!expected()) return 0;
    static Meter* meter = new Meter;  // lives as long as its thread
    return meter->frozenNs() / 1'000'000;
}

}  // namespace freezes
