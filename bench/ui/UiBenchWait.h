#pragma once

#include <chrono>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace tb::bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop until the condition holds (or a minute passes), as the
// application would, so deferred deletes and queued replies are processed.
template <class Condition> bool waitFor(Condition condition) {
    QElapsedTimer guard;
    guard.start();
    while (!condition()) {
        if (guard.elapsed() > 60'000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

} // namespace tb::bench
