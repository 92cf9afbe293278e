#pragma once

#include <QByteArray>
#include <QObject>
#include <string>

class QProcess;
class QSocketNotifier;

namespace tb {

// A child's standard output (or error) through a pipe of our own instead of
// QProcess's. QProcess notices that the output has ended only when the child
// exits, so a child that closes its output and keeps running would hold a
// request until its deadline; reading the pipe directly sees the end at
// once. And QProcess reads whatever the child writes into memory, without
// limit; here the reader takes only as much as it asks for.
//
// Made before the child starts, as a child object of its process handle (so
// on that handle's thread, and deleted with it); the reading end closes then
// at the latest. Both ends are close-on-exec: only the child's stream, set
// up between fork and exec, reaches the program, and no other child inherits
// either end.
class ChildOutputPipe : public QObject {
    Q_OBJECT

public:
    enum class Stream { standardOutput, standardError };

    // Opens the pipe and points the process's stream at it (the process's
    // child modifier is extended for that). When the pipe cannot be opened,
    // `isOpen` is false, `error` says why and the process is left alone.
    explicit ChildOutputPipe(QProcess& process, Stream stream = Stream::standardOutput);
    ~ChildOutputPipe() override;

    ChildOutputPipe(const ChildOutputPipe&) = delete;
    ChildOutputPipe& operator=(const ChildOutputPipe&) = delete;

    bool isOpen() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Call once `QProcess::start` has returned, started or not: drops this
    // process's copy of the writing end, so that the end of the stream is
    // seen as soon as the child (and whatever shares its output) closes it.
    void closeWritingEnd();

    // Emits `readable` from now on whenever output or its end can be read.
    void watch();

    // Stops (false) or resumes (true) the `readable` signal of `watch`, as
    // a reader that paces itself does; the child waits while the pipe is full.
    void setWatching(bool watching);

    // What can be read now, without waiting: at most `maximum` bytes (1 MiB
    // unless asked; `readable` fires again for the rest). Notes the end of
    // the stream when it reaches it, and closes the reading end then.
    QByteArray readAvailable(qsizetype maximum = qsizetype(1) << 20);

    // The reading end, for a caller that waits on it itself; -1 once ended.
    int descriptor() const { return reading_; }

    // Every writer has closed the pipe, or it failed; nothing more comes.
    bool ended() const { return ended_; }

signals:
    void readable();

private:
    void finish();

    int reading_ = -1;
    int writing_ = -1;
    bool ended_ = false;
    std::string error_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tb
