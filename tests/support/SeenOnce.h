#pragma once

#include <utility>

// QTRY_* reads its condition until it holds, then once more before it
// reports and once more in its final check: a state that can come and go (a
// window shown, a process running, a text a page replaces) fails a wait that
// succeeded. A latch counts the state once seen:
//
//   auto up = seenOnce([&] { return x.showsWindowOf(pid) || !running(); });
//   QTRY_VERIFY_WITH_TIMEOUT(up(), 30000);
//   QVERIFY(running());   // what must still hold is checked once, after
//
// Declare it before the wait: a latch made inside the macro's expression is
// made anew at every reading.
template <typename Condition>
auto seenOnce(Condition condition) {
    return [condition = std::move(condition), seen = false]() mutable { return seen = seen || condition(); };
}
