#pragma once

// What the window benchmarks share: waiting in an event loop, loading a view
// into its own offscreen window, waiting for its next frame, and reading the
// resident set.

#include <chrono>
#include <functional>
#include <memory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <vector>

class QQmlContext;
class QQmlEngine;
class QQuickItem;

namespace tb::bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop until the condition holds (or `guardMs` pass), as the
// application would, so deferred deletes and queued replies are processed.
template <class Condition> bool waitFor(Condition condition, int guardMs = 60'000) {
    QElapsedTimer guard;
    guard.start();
    while (!condition()) {
        if (guard.elapsed() > guardMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Runs the event loop for `milliseconds`, timers and deferred deletes included.
void idleFor(int milliseconds);

// Runs what is queued now (deferred deletes included).
void settle();

// The resident set now, in MB (10^6 bytes).
double residentMB();

// The middle value (the upper of the two middle ones); 0 for none.
double median(std::vector<double> values);

// A view made from its file into a window of its own, shown.
struct LoadedView {
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* root = nullptr;
};

// Exits the process with the view's errors when it does not build.
LoadedView loadView(QQmlEngine& engine, QQmlContext* context, const QString& url, QSize size);
// Deletes the view and its window and runs the deletes that follow.
void closeView(LoadedView& view);

// Runs an event loop until a frame is out after `ready` holds (at most two
// minutes); the milliseconds on `clock` then. An event loop, as in the
// application: views thrown away are deleted later, which plain
// processEvents() calls never do.
double untilFrame(QQuickWindow& window, const std::function<bool()>& ready, QElapsedTimer& clock);

} // namespace tb::bench
