#pragma once

#include <QElapsedTimer>

// How long this process stood frozen, for checks of elapsed wall time.
//
// HAMMER_STALL ("MIN-MAX[:DUTY]") in the environment says the test runs
// while a tool freezes each of its processes now and then, as a loaded
// machine or a container's CPU quota does. Wall time then holds freezes no
// code of ours can avoid. A thread of the meter's own beats every
// millisecond; a beat that comes late means the whole process stood still,
// and the time it stood counts as frozen. A main thread blocked on a lock or
// another program leaves that thread beating: such a wait still counts
// against a bound, which is what the checks are there to catch.
//
// In ordinary runs the meter starts no thread and every reading is 0, so
// the checks keep their bounds exactly.
namespace freezes {

// Whether the run is one with freezes.
bool expected();

// Milliseconds this process stood frozen since the first call, a freeze
// still going on included; 0 in ordinary runs. Any thread.
qint64 frozenMs();

// Milliseconds since `sinceMs` (a reading of frozenMs()) that the process
// stood frozen.
inline qint64 since(qint64 sinceMs) { return frozenMs() - sinceMs; }

// A QElapsedTimer for upper bounds: wall time less the time this process
// stood frozen. Not for lower bounds: a deadline on the wall clock passes
// while the process is frozen.
class Timer {
public:
    void start() {
        frozen_ = frozenMs();
        clock_.start();
    }
    qint64 elapsed() const { return clock_.elapsed() - since(frozen_); }

private:
    QElapsedTimer clock_;
    qint64 frozen_ = 0;
};

}  // namespace freezes
