#include "services/platform/OrderlyEnd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <QString>
#include <QtGlobal>
#include <unistd.h>

namespace tb::OrderlyEnd {

namespace {

// Never destroyed: it runs while the process ends.
std::function<void()>* stopWork = nullptr;
QtMessageHandler previousHandler = nullptr;
std::atomic<bool> guarding{false};
std::atomic<bool> ending{false};

[[noreturn]] void endNow(int status) {
    // A second way out while the stop runs (a worker's exit, the stop's own)
    // ends at once.
    if (!ending.exchange(true) && stopWork && *stopWork) {
        (*stopWork)();
    }
    std::fflush(nullptr);
    ::_exit(status);
}

void onExit(int status, void*) {
    if (guarding.load()) {
        endNow(status);
    }
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler) {
        previousHandler(type, context, message);
    }
    if (guarding.load() && isDisplayLoss(message.toStdString())) {
        // Qt calls exit(1) next; the workers stop first.
        endNow(1);
    }
}

} // namespace

void install(std::function<void()> stop) {
    if (!stopWork) {
        stopWork = new std::function<void()>(std::move(stop));
        ::on_exit(onExit, nullptr);
        previousHandler = qInstallMessageHandler(onMessage);
    } else {
        *stopWork = std::move(stop);
    }
    guarding = true;
}

void completed() {
    guarding = false;
}

bool isDisplayLoss(std::string_view message) {
    // Both of the X11 plugin's words for it: its own check and Xlib's.
    return message.starts_with("The X11 connection broke");
}

} // namespace tb::OrderlyEnd
