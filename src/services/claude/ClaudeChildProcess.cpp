#include "services/claude/ClaudeChildProcess.h"

#include "services/platform/ChildProcessGroup.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

namespace tb {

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
    if (!options.readStandardError) {
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(static_cast<int>(options.deadline.count()))) {
        process.kill();
        process.waitForFinished(-1);
        return result;
    }
    result.started = true;

    // waitForFinished reads both pipes into the process's buffers while it
    // waits, which is what keeps a child with much output from blocking.
    const QDeadlineTimer deadline(options.deadline);
    bool finished = false;
    while (!finished) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0) {
            break;
        }
        finished = process.waitForFinished(static_cast<int>(std::min<qint64>(remaining, 50)));
        if (process.state() == QProcess::NotRunning) {
            finished = true;
        }
    }
    // An overrun child goes with its whole group; after an exit, whatever it
    // left running in the group goes too.
    ChildProcessGroup::endNow(process, options.terminateGrace);
    if (!finished) {
        result.timedOut = true;
        return result;
    }
    const QByteArray out = process.readAllStandardOutput();
    result.standardOutput.assign(out.constData(), static_cast<std::size_t>(out.size()));
    if (options.readStandardError) {
        const QByteArray err = process.readAllStandardError();
        result.standardError.assign(err.constData(), static_cast<std::size_t>(err.size()));
    }
    if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    return result;
}

} // namespace tb
