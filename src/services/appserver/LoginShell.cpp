#include "services/appserver/LoginShell.h"

#include "core/appserver/CodexExecutableDiscovery.h"
#include "core/appserver/LineSplitter.h"
#include "services/appserver/ChildProcessStopper.h"
#include "services/platform/ChildProcessGroup.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace tb::LoginShell {

namespace {

std::string trimmed(std::string text) {
    constexpr const char* whitespace = " \t\n\r\v\f";
    auto first = text.find_first_not_of(whitespace);
    if (first == std::string::npos) {
        return {};
    }
    auto last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

QProcessEnvironment toQt(const Environment& environment) {
    QProcessEnvironment result;
    for (const auto& [name, value] : environment) {
        result.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    return result;
}

} // namespace

QCoro::Task<std::optional<std::string>> run(std::string command, Environment environment, ServiceClock& clock,
                                            std::chrono::milliseconds deadline) {
    // The wait below resumes inside the process's own signals, and a shell
    // that fails to start returns from there.
    auto process = makeLaterDeleted<QProcess>();
    process->setProgram(QString::fromStdString(CodexExecutableDiscovery::loginShell(environment)));
    process->setArguments({QStringLiteral("-ilc"), QString::fromStdString(command)});
    process->setProcessEnvironment(toQt(environment));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // What its startup files start (a `sleep` in .bash_profile) goes with it
    // instead of outliving the application under PID 1.
    ChildProcessGroup::placeInOwnGroup(*process);

    WakeUp done;
    // Read as it comes, and only so far: a search path or a path to `codex`
    // is short, and a shell that writes on and on is ended.
    std::string output;
    bool overLimit = false;
    QObject::connect(process.get(), &QProcess::readyReadStandardOutput,
                     [&output, &overLimit, &done, shell = process.get()] {
                         const QByteArray chunk = shell->readAllStandardOutput();
                         output.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
                         if (output.size() > ChildProcessGroup::probeOutputLimit) {
                             overLimit = true;
                             done.fire();
                         }
                     });
    QObject::connect(process.get(), &QProcess::finished, [&done] { done.fire(); });
    QObject::connect(process.get(), &QProcess::errorOccurred, [&done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            done.fire();
        }
    });
    auto overrun = clock.schedule(deadline, [&done] { done.fire(); });
    process->start(QIODevice::ReadOnly);
    co_await done.wait();
    overrun.reset();
    process->disconnect();

    const bool overran = process->state() != QProcess::NotRunning;
    bool failed = overLimit || overran || process->error() == QProcess::FailedToStart ||
                  process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0;
    if (!failed) {
        const QByteArray rest = process->readAllStandardOutput();
        output.append(rest.constData(), static_cast<std::size_t>(rest.size()));
        failed = output.size() > ChildProcessGroup::probeOutputLimit;
    }
    // Also after an exit: what the shell left running in its group ends.
    ChildProcessStopper::stop(std::move(process), clock);
    if (failed) {
        co_return std::nullopt;
    }
    std::string text = std::move(output);
    if (!isValidUTF8(text)) {
        text.clear();
    }
    co_return trimmed(std::move(text));
}

} // namespace tb::LoginShell
