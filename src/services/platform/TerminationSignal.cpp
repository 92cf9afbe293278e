/*
 * Turns SIGTERM and SIGINT into either an immediate _exit or one byte on a non-blocking self-pipe
 * that a QSocketNotifier on the main thread reads before it quits the event loop. install sets the
 * handler and makes the pipe. Until deliverTo arms the notifier and sets delivering, the handler
 * ends the process with status 128 plus the signal, e.g. 143 for SIGTERM.
 */
#include "services/platform/TerminationSignal.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <unistd.h>

namespace tb::TerminationSignal {

namespace {
int pipeEnds[2] = {-1, -1};
std::atomic<bool> delivering{false};
std::atomic<int> received{0};

// The first signal after delivery starts goes into the pipe. Any later one exits at once, and so
// does a failed write, such as one into a full pipe.
void onSignal(int signal) {
    // Only async-signal-safe calls here.
    if (!delivering.load() || received.fetch_add(1) > 0) {
        ::_exit(128 + signal);
    }
    const char byte = static_cast<char>(signal);
    if (::write(pipeEnds[1], &byte, 1) != 1) {
        ::_exit(128 + signal);
    }
}
} // namespace

void install() {
    // The pipe is made only once, so a second install keeps it. If pipe2 fails, deliverTo returns
    // early and signals keep ending the process.
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void deliverTo(QObject* context) {
    if (pipeEnds[0] < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte = 0;
        while (::read(pipeEnds[0], &byte, 1) == 1) {
        }
        // A firm quit: no window is asked whether it may close.
        QCoreApplication::exit(0);
    });
    delivering = true;
}

bool requested() {
    return received.load() > 0;
}

} // namespace tb::TerminationSignal
