#include "services/appserver/ChildOutputPipe.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <QProcess>
#include <QSocketNotifier>
#include <system_error>
#include <unistd.h>

namespace tb {

namespace {

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

} // namespace

ChildOutputPipe::ChildOutputPipe(QProcess& process, Stream stream) : QObject(&process) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        error_ = "cannot open a pipe for the output: " + std::generic_category().message(errno);
        return;
    }
    reading_ = ends[0];
    writing_ = ends[1];
    // Only our end never blocks: the child writes to a pipe like any other.
    const int flags = ::fcntl(reading_, F_GETFL);
    if (flags < 0 || ::fcntl(reading_, F_SETFL, flags | O_NONBLOCK) != 0) {
        error_ = "cannot set up the output pipe: " + std::generic_category().message(errno);
        closeDescriptor(reading_);
        closeDescriptor(writing_);
        return;
    }
    // A standard error that floods is drained in pieces as large as the pipe
    // may hold (the system's limit, 1 MiB unless changed); a smaller pipe
    // only means smaller pieces.
    if (stream == Stream::standardError) {
        (void)::fcntl(reading_, F_SETPIPE_SZ, 1 << 20);
    }
    // QProcess opens no pipe of its own for the stream; the child's copy of
    // the writing end replaces it between fork and exec. dup2 leaves the
    // copy without close-on-exec, so the program keeps it and loses the
    // original.
    const int target = stream == Stream::standardOutput ? STDOUT_FILENO : STDERR_FILENO;
    if (stream == Stream::standardOutput) {
        process.setStandardOutputFile(QProcess::nullDevice());
    } else {
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    // Whatever the process's modifier did so far (its own session) still
    // runs first.
    const int writing = writing_;
    process.setChildProcessModifier([writing, target, previous = process.childProcessModifier()] {
        if (previous) {
            previous();
        }
        if (::dup2(writing, target) < 0) {
            ::_exit(127);
        }
    });
}

ChildOutputPipe::~ChildOutputPipe() {
    // The notifier, a child object, must not outlive the descriptor it watches.
    delete notifier_;
    closeDescriptor(reading_);
    closeDescriptor(writing_);
}

void ChildOutputPipe::closeWritingEnd() {
    closeDescriptor(writing_);
}

void ChildOutputPipe::setWatching(bool watching) {
    if (notifier_) {
        notifier_->setEnabled(watching);
    }
}

void ChildOutputPipe::watch() {
    if (notifier_ || reading_ < 0) {
        return;
    }
    notifier_ = new QSocketNotifier(static_cast<qintptr>(reading_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ChildOutputPipe::readable);
}

QByteArray ChildOutputPipe::readAvailable(qsizetype maximum) {
    constexpr qsizetype step = 64 * 1024;
    QByteArray data;
    while (reading_ >= 0 && data.size() < maximum) {
        const qsizetype have = data.size();
        const qsizetype wanted = std::min(step, maximum - have);
        data.resize(have + wanted);
        const ssize_t count = ::read(reading_, data.data() + have, static_cast<std::size_t>(wanted));
        data.resize(have + std::max<qsizetype>(count, 0));
        if (count > 0) {
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // Zero bytes: no writer is left. A failed read leaves nothing to
        // read either.
        finish();
        break;
    }
    return data;
}

void ChildOutputPipe::finish() {
    ended_ = true;
    if (notifier_) {
        // At the end the pipe stays readable; a live notifier would fire on
        // every pass of the event loop. Deleted later: this may run inside
        // its own signal.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    closeDescriptor(reading_);
}

} // namespace tb
