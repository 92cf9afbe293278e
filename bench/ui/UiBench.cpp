/*
 * Shared helpers for the UI benchmarks: they load a QML file into its own offscreen window, tear
 * it down, pump the event loop until queued deletions run, read the resident set from /proc and
 * wait for a frame that shows a given state. loadView and closeView go together, since closeView
 * deletes the root before the window and then settles.
 */
#include "UiBench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>
#include <unistd.h>

namespace tb::bench {

// The nested loop runs for the given time, and then any pending deleteLater requests are
// delivered.
void idleFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle, so {1, 2, 3, 4} gives 3; an empty list gives
    // 0.
    return values[values.size() / 2];
}

void settle() {
    // Ten rounds let deletions and events that post further events finish too.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    // The second statm field is resident pages; times the page size in decimal megabytes.
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

LoadedView loadView(QQmlEngine& engine, QQmlContext* context, const QString& url, QSize size) {
    LoadedView view;
    QQmlComponent component(&engine, QUrl(url));
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", component.errorString().toUtf8().constData());
        std::exit(1);
    }
    view.window = std::make_unique<QQuickWindow>();
    view.window->resize(size);
    // The root is parented and sized before completeCreate, so its bindings see the final size
    // from the start.
    QObject* object = component.beginCreate(context);
    view.root = qobject_cast<QQuickItem*>(object);
    view.root->setParentItem(view.window->contentItem());
    view.root->setSize(QSizeF(size));
    component.completeCreate();
    view.window->show();
    return view;
}

void closeView(LoadedView& view) {
    delete view.root;
    view.root = nullptr;
    view.window.reset();
    settle();
}

// Returns the clock's milliseconds at the first swapped frame where ready() holds, or once the
// clock passes 120 s; the poll asks for a frame when the state turns ready between frames.
double untilFrame(QQuickWindow& window, const std::function<bool()>& ready, QElapsedTimer& clock) {
    QEventLoop loop;
    bool framed = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        framed = ready();
        if (framed) {
            loop.quit();
        }
    });
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (clock.elapsed() >= 120'000) {
            loop.quit();
        } else if (!framed && ready()) {
            window.update();
        }
    });
    window.update();
    poll.start();
    loop.exec();
    QObject::disconnect(connection);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

} // namespace tb::bench
