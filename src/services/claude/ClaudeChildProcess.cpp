#include "services/claude/ClaudeChildProcess.h"

#include "services/appserver/ChildOutputPipe.h"
#include "services/platform/ChildProcessGroup.h"

#include <cerrno>
#include <poll.h>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <unistd.h>

namespace tb {

namespace {

constexpr qint64 pollMilliseconds = 50;

struct Stream {
    ChildOutputPipe* pipe = nullptr;
    std::string* text = nullptr;
};

} // namespace

ClaudeChildProcess::Result ClaudeChildProcess::run(const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   const Environment& environment, const Options& options) {
    Result result;
    if (program.empty() || program.front() != '/') {
        return result;
    }
    QProcess process;
    ChildProcessGroup::placeInOwnGroup(process);
    process.setProgram(QString::fromStdString(program));
    QStringList args;
    for (const auto& argument : arguments) {
        args << QString::fromStdString(argument);
    }
    process.setArguments(args);
    QProcessEnvironment childEnvironment;
    for (const auto& [name, value] : environment) {
        childEnvironment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    process.setProcessEnvironment(childEnvironment);
    process.setStandardInputFile(QProcess::nullDevice());
    // Pipes of our own, read only as far as the bound: QProcess's waits read
    // whatever a child writes into memory, without limit.
    std::vector<Stream> streams;
    streams.push_back(
        {new ChildOutputPipe(process, ChildOutputPipe::Stream::standardOutput), &result.standardOutput});
    if (options.readStandardError) {
        streams.push_back(
            {new ChildOutputPipe(process, ChildOutputPipe::Stream::standardError), &result.standardError});
    } else {
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    for (const Stream& stream : streams) {
        if (!stream.pipe->isOpen()) {
            return result;
        }
    }
    process.start(QIODevice::ReadOnly);
    for (const Stream& stream : streams) {
        stream.pipe->closeWritingEnd();
    }
    if (!process.waitForStarted(static_cast<int>(options.deadline.count()))) {
        process.kill();
        process.waitForFinished(-1);
        return result;
    }
    result.started = true;

    std::size_t total = 0;
    // Reads what is there; false once the bound is passed.
    const auto drain = [&] {
        for (const Stream& stream : streams) {
            while (!stream.pipe->ended()) {
                const auto room = static_cast<qsizetype>(options.maximumOutputBytes - total) + 1;
                const QByteArray chunk = stream.pipe->readAvailable(room);
                if (chunk.isEmpty()) {
                    break;
                }
                stream.text->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
                total += static_cast<std::size_t>(chunk.size());
                if (total > options.maximumOutputBytes) {
                    return false;
                }
            }
        }
        return true;
    };
    const QDeadlineTimer deadline(options.deadline);
    bool finished = false;
    bool withinBound = true;
    while (true) {
        withinBound = drain();
        if (!withinBound) {
            break;
        }
        if (process.state() == QProcess::NotRunning || process.waitForFinished(0)) {
            finished = true;
            withinBound = drain();
            break;
        }
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0) {
            break;
        }
        const int wait = static_cast<int>(std::min(remaining, pollMilliseconds));
        std::vector<pollfd> open;
        for (const Stream& stream : streams) {
            if (!stream.pipe->ended()) {
                open.push_back({stream.pipe->descriptor(), POLLIN, 0});
            }
        }
        if (open.empty()) {
            // Only the exit is left to wait for.
            process.waitForFinished(wait);
        } else if (::poll(open.data(), open.size(), wait) < 0 && errno != EINTR) {
            break;
        }
    }
    // An overrun child goes with its whole group, and so does one that
    // writes past the bound; after an exit, whatever it left running in the
    // group goes too.
    ChildProcessGroup::endNow(process, options.terminateGrace);
    if (!withinBound) {
        result.outputOverLimit = true;
        return result;
    }
    if (!finished) {
        result.timedOut = true;
        return result;
    }
    if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    return result;
}

} // namespace tb
