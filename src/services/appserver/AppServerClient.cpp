#include "services/appserver/AppServerClient.h"

#include "core/appserver/CodexExecutableDiscovery.h"
#include "core/appserver/ErrorBodySalvage.h"
#include "core/appserver/JSONValueCoding.h"
#include "core/appserver/LineSplitter.h"
#include "core/appserver/RateLimitsPayloadDecoder.h"
#include "core/env/LocalQAEnvironment.h"
#include "core/log/DeveloperLog.h"
#include "core/log/DeveloperLogSanitizer.h"
#include "core/log/LogLineThrottle.h"
#include "core/log/SystemLog.h"
#include "core/log/TerminalEscapes.h"
#include "services/appserver/ChildOutputPipe.h"
#include "services/appserver/ChildProcessStopper.h"
#include "services/appserver/LoginShell.h"
#include "services/platform/ChildProcessGroup.h"

#include <algorithm>
#include <csignal>
#include <deque>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <vector>

namespace tb {

namespace {

constexpr const char* category = "appserver";
constexpr const char* provider = "codex";

std::string describe(AppServerClient::ClientError::Kind kind, const std::string& text,
                     const std::optional<JSONRPCError>& rpc) {
    using Kind = AppServerClient::ClientError::Kind;
    switch (kind) {
    case Kind::launchFailed:
        return "failed to launch codex app-server: " + text;
    case Kind::initializeFailed:
        return "initialize failed: " + text;
    case Kind::malformedResponse:
        return "malformed app-server response: " + text;
    case Kind::rpcError:
        return "rpc error " + (rpc ? std::to_string(rpc->code) : std::string("?")) + ": " + text;
    case Kind::decodingFailed:
        return "failed to decode response: " + text;
    case Kind::binaryNotFound:
        return "codex binary not found in PATH";
    case Kind::timeout:
        return "app-server did not respond in time";
    case Kind::disabledInLocalQA:
        return "codex app-server is disabled in local QA";
    }
    return text;
}

QProcessEnvironment toQt(const Environment& environment) {
    QProcessEnvironment result;
    for (const auto& [name, value] : environment) {
        result.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    return result;
}

// Of a child's standard error, the first lines of every interval reach the
// logs; the rest are counted, and the count is logged once per interval. A
// child that floods its standard error then costs neither the processor's
// time nor the developer log's earlier history.
constexpr std::size_t standardErrorLinesPerInterval = 20;
constexpr std::chrono::seconds standardErrorInterval{10};
// A child floods once it has logged all an interval allows, or written more
// lines than anyone reads in one (empty or undecodable ones too). For the
// rest of the interval its output is only drained, in large pieces, at most
// once per pause, and its lines are counted without a look at each: while
// the pipe is full, the child waits and costs nothing.
constexpr std::size_t standardErrorLinesExaminedPerInterval = 1000;
constexpr std::chrono::milliseconds standardErrorFloodPause{100};
constexpr qsizetype standardErrorReadBytes = qsizetype(4) << 20;

void logStandardErrorText(const std::string& safe, DeveloperLogFields fields) {
    Log::appServer().write(SystemLogType::error, "stderr: " + safe);
    fields.emplace("stderr", safe);
    DeveloperLog::eventRecord("appserver.stderr", DeveloperLogLevel::error, category,
                              {.provider = provider, .fields = std::move(fields)});
}

void logUnloggedStandardErrorLines(std::size_t count) {
    if (count > 0) {
        logStandardErrorText(std::to_string(count) + (count == 1 ? " more line" : " more lines") +
                                 " not logged",
                             {{"unlogged_lines", static_cast<std::int64_t>(count)}});
    }
}

// One child and what it has written. Shared by the session and the child's
// signal handlers, so it lives as long as the child's handle does. The waits
// resume inside the child's signals, so the child is never deleted at once.
struct Session {
    LaterDeleted<QProcess> process;
    std::int64_t pid = 0;
    LineSplitter standardOutput;
    LineSplitter standardError;
    // Owned by the child's handle, which may go first.
    QPointer<ChildOutputPipe> standardErrorPipe;
    LogLineThrottle standardErrorThrottle{standardErrorLinesPerInterval, standardErrorInterval};
    ServiceClock::Duration standardErrorExaminedSince{};
    std::size_t standardErrorLinesExamined = 0;
    bool standardErrorPaused = false;
    std::unique_ptr<ServiceClock::ScheduledCall> standardErrorResume;
    std::unique_ptr<ServiceClock::ScheduledCall> standardErrorReport;
    bool standardErrorReportPending = false;
    ServiceClock* clock = nullptr;
    std::deque<JSONRPCResponse> responses;
    // Replies that name a request but cannot be decoded: id, then the fault.
    std::deque<std::pair<std::string, std::string>> undecodable;
    bool ended = false;
    // The client went away: the wait ends and the child is stopped.
    bool abandoned = false;
    // The wait in progress, if any.
    WakeUp* wake = nullptr;

    void notify() {
        if (wake) {
            wake->fire();
        }
    }

    void readStandardOutput(ChildOutputPipe& output) {
        QByteArray chunk = output.readAvailable();
        for (const std::string& line : standardOutput.append(
                 std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())))) {
            if (line.empty()) {
                continue;
            }
            try {
                responses.push_back(JSONRPCResponse::decode(line));
            } catch (const JSONDecodingError& error) {
                // Banners, progress text and the like name no request.
                if (auto id = JSONRPCResponse::idOf(line)) {
                    undecodable.emplace_back(std::move(*id), error.what());
                }
            }
        }
        // The end of the output ends every wait at once, also while the
        // child goes on running.
        if (output.ended()) {
            ended = true;
        }
        notify();
    }

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // The lines counted since the last report, once the child is gone.
    ~Session() { logUnloggedStandardErrorLines(standardErrorThrottle.takeAll()); }

    void readStandardError(const std::shared_ptr<Session>& self) {
        if (!standardErrorPipe || standardErrorPaused) {
            return;
        }
        const QByteArray chunk = standardErrorPipe->readAvailable(standardErrorReadBytes);
        std::string_view rest(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        while (!rest.empty() && !standardErrorFloods(clock->continuousNow())) {
            const std::size_t end = rest.find('\n');
            const std::string_view piece = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
            for (const std::string& line : standardError.append(piece)) {
                ++standardErrorLinesExamined;
                logStandardErrorLine(line, self);
            }
            rest.remove_prefix(piece.size());
        }
        if (standardErrorFloods(clock->continuousNow())) {
            dropStandardError(rest, self);
        }
    }

    bool standardErrorFloods(ServiceClock::Duration now) {
        if (now >= standardErrorExaminedSince + standardErrorInterval) {
            standardErrorExaminedSince = now;
            standardErrorLinesExamined = 0;
        }
        return standardErrorLinesExamined >= standardErrorLinesExaminedPerInterval ||
               standardErrorThrottle.isSaturated(now);
    }

    // Counts the complete lines of a flood and keeps only the unfinished last
    // one, then waits a pause before reading again.
    void dropStandardError(std::string_view rest, const std::shared_ptr<Session>& self) {
        const auto lines = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
        if (lines > 0) {
            standardError = LineSplitter();
            standardError.append(rest.substr(rest.rfind('\n') + 1));
            standardErrorThrottle.countUnlogged(lines);
            scheduleStandardErrorReport(clock->continuousNow(), self);
        } else {
            standardError.append(rest);
        }
        if (!standardErrorPipe || standardErrorPipe->ended()) {
            return;
        }
        standardErrorPaused = true;
        standardErrorPipe->setWatching(false);
        std::weak_ptr<Session> weak = self;
        // The pipe holds what came meanwhile, so watching it again reads it
        // at once (and pauses again, from outside this call, while it floods).
        standardErrorResume = clock->schedule(standardErrorFloodPause, [weak] {
            if (auto session = weak.lock()) {
                session->standardErrorPaused = false;
                if (session->standardErrorPipe) {
                    session->standardErrorPipe->setWatching(true);
                }
            }
        });
    }

    void logStandardErrorLine(const std::string& line, const std::shared_ptr<Session>& self) {
        if (line.empty() || !isValidUTF8(line)) {
            return;
        }
        // The real CLI colours its diagnostics; neither log wants the codes.
        const std::string plain = withoutTerminalEscapes(line);
        if (plain.empty()) {
            return;
        }
        const auto now = clock->continuousNow();
        const auto decision = standardErrorThrottle.line(now);
        logUnloggedStandardErrorLines(decision.reportFirst);
        if (decision.log) {
            // The agent may echo tokens or request headers in its diagnostics.
            logStandardErrorText(DeveloperLogSanitizer::sanitize(plain), {});
            return;
        }
        scheduleStandardErrorReport(now, self);
    }

    // The count goes out when its interval ends, also when no line follows.
    void scheduleStandardErrorReport(ServiceClock::Duration now, const std::shared_ptr<Session>& self) {
        const auto due = standardErrorThrottle.reportDue();
        if (standardErrorReportPending || !due) {
            return;
        }
        standardErrorReportPending = true;
        std::weak_ptr<Session> weak = self;
        // Replaces the handle of a report already made, never one that runs.
        standardErrorReport = clock->schedule(*due - now, [weak] {
            if (auto session = weak.lock()) {
                session->standardErrorReportPending = false;
                logUnloggedStandardErrorLines(
                    session->standardErrorThrottle.takeDue(session->clock->continuousNow()));
            }
        });
    }
};

QCoro::Task<JSONRPCResponse> waitForResponse(std::shared_ptr<Session> session, std::string id,
                                             std::chrono::milliseconds timeout, ServiceClock& clock,
                                             std::shared_ptr<CancellationFlag> stop) {
    bool timedOut = false;
    WakeUp* currentWake = nullptr;
    const auto endWait = [&timedOut, &currentWake] {
        timedOut = true;
        if (currentWake) {
            currentWake->fire();
        }
    };
    auto timer = clock.schedule(timeout, endWait);
    // A caller's bound that passes first ends the wait like the client's own.
    const auto cancelled = CancellationFlag::whenCancelled(stop, endWait);
    while (true) {
        while (!session->responses.empty()) {
            JSONRPCResponse response = std::move(session->responses.front());
            session->responses.pop_front();
            if (response.id == id) {
                co_return response;
            }
        }
        for (const auto& [answered, fault] : session->undecodable) {
            if (answered == id) {
                throw AppServerClient::ClientError::malformedResponse("undecodable reply to id=" + id + ": " +
                                                                      fault);
            }
        }
        if (session->ended) {
            Log::appServer().error("app-server pid=" + std::to_string(session->pid) +
                                   " output ended before id=" + id);
            throw AppServerClient::ClientError::malformedResponse("stream ended before id=" + id);
        }
        if (timedOut || session->abandoned) {
            throw AppServerClient::ClientError::timeout();
        }
        WakeUp wake;
        currentWake = &wake;
        session->wake = &wake;
        co_await wake.wait();
        session->wake = nullptr;
        currentWake = nullptr;
    }
}

void send(Session& session, const JSONRPCRequest& request) {
    if (!session.process) {
        return;
    }
    std::string line = request.serialized() + "\n";
    // A child that already exited makes the write fail; the wait that follows
    // reports the ended stream.
    session.process->write(line.data(), static_cast<qint64>(line.size()));
}

} // namespace

struct AppServerClient::Sessions {
    std::vector<std::weak_ptr<Session>> live;
    // The client is gone; a request that gets this far starts nothing more.
    bool closed = false;

    void add(const std::shared_ptr<Session>& session) {
        std::erase_if(live, [](const auto& entry) { return entry.expired(); });
        live.push_back(session);
        session->abandoned = closed;
    }
};

AppServerClient::ClientError::ClientError(Kind kind, std::string text, std::optional<JSONRPCError> rpc)
    : kind_(kind), text_(std::move(text)), rpc_(std::move(rpc)), description_(describe(kind_, text_, rpc_)) {}

AppServerClient::ClientError AppServerClient::ClientError::rpcError(JSONRPCError error) {
    std::string message = error.message;
    return ClientError(Kind::rpcError, std::move(message), std::move(error));
}

AppServerClient::AppServerClient(std::string binaryPath, std::chrono::milliseconds timeout, QObject* parent)
    : AppServerClient(std::move(binaryPath), timeout, Context{}, parent) {}

AppServerClient::AppServerClient(std::string binaryPath, std::chrono::milliseconds timeout, Context context,
                                 QObject* parent)
    : QObject(parent), sessions_(std::make_shared<Sessions>()), binaryPath_(std::move(binaryPath)),
      timeout_(timeout), context_(std::move(context)) {}

AppServerClient::AppServerClient(std::chrono::milliseconds timeout, QObject* parent)
    : AppServerClient(timeout, Context{}, parent) {}

AppServerClient::AppServerClient(std::chrono::milliseconds timeout, Context context, QObject* parent)
    : QObject(parent), sessions_(std::make_shared<Sessions>()), looksUpBinary_(true), timeout_(timeout),
      context_(std::move(context)) {}

AppServerClient::~AppServerClient() {
    sessions_->closed = true;
    for (const auto& entry : sessions_->live) {
        auto session = entry.lock();
        if (!session || !session->process) {
            continue;
        }
        session->abandoned = true;
        // Ended at once, in case no event loop runs any more; the request's
        // own stop escalates to SIGKILL.
        ChildProcessGroup::signal(session->pid, SIGTERM);
        // Woken from the event loop, not inside this destructor.
        QMetaObject::invokeMethod(
            session->process.get(),
            [entry] {
                if (auto session = entry.lock()) {
                    session->notify();
                }
            },
            Qt::QueuedConnection);
    }
}

QCoro::Task<std::optional<std::string>> AppServerClient::binary() {
    if (!looksUpBinary_) {
        // A copy: co_return would move from a member it is handed directly.
        co_return std::optional<std::string>(binaryPath_);
    }
    if (!lookedUp_) {
        QPointer<AppServerClient> self(this);
        auto resolve = context_.resolveBinary;
        std::optional<std::string> found;
        bool answered = false;
        try {
            found = co_await resolve();
            answered = true;
        } catch (const std::exception& error) {
            // Asked again at the next call.
            Log::appServer().error(std::string("looking up the codex binary failed: ") + error.what());
        } catch (...) {
            Log::appServer().error("looking up the codex binary failed");
        }
        if (!self) {
            co_return found;
        }
        if (answered && !lookedUp_) {
            lookedUp_ = true;
            binaryPath_ = found.value_or("");
        }
        if (!answered) {
            co_return std::nullopt;
        }
    }
    co_return binaryPath_.empty() ? std::nullopt : std::optional(binaryPath_);
}

std::optional<std::string> AppServerClient::salvageBodyFromErrorMessage(std::string_view message) {
    return ErrorBodySalvage::extract(message);
}

QCoro::Task<RateLimitsPayload> AppServerClient::readRateLimits() {
    return readRateLimits(nullptr);
}

QCoro::Task<RateLimitsPayload> AppServerClient::readRateLimits(std::shared_ptr<CancellationFlag> stop) {
    if (LocalQAEnvironment::activeConfiguration(context_.environment(), context_.arguments())) {
        throw ClientError::disabledInLocalQA();
    }
    JSONRPCResponse response = co_await call("account/rateLimits/read", EmptyParams{}.toJSON(), stop);
    if (response.result) {
        co_return RateLimitsPayloadDecoder::decode(JSONValueCoding::serialized(*response.result));
    }
    if (response.error) {
        auto body = salvageBodyFromErrorMessage(response.error->message);
        if (!body) {
            throw ClientError::rpcError(*response.error);
        }
        RateLimitsPayload payload;
        try {
            payload = RateLimitsPayloadDecoder::decode(*body);
        } catch (const JSONDecodingError& error) {
            throw ClientError::decodingFailed(
                std::string("salvaged body from error.message but failed to decode: ") + error.what());
        }
        // A quoted error body decodes as an empty payload; taking it for a
        // reading would hide a 429 from the poller's back-off.
        if (!ErrorBodySalvage::carriesRateLimitData(payload)) {
            throw ClientError::rpcError(*response.error);
        }
        co_return payload;
    }
    throw ClientError::malformedResponse("missing both result and error");
}

QCoro::Task<JSONRPCResponse> AppServerClient::call(std::string method, nlohmann::json params,
                                                   std::shared_ptr<CancellationFlag> stop) {
    // Read before the first suspension: members may be gone after one.
    ServiceClock& clock = *context_.clock;
    const Environment baseEnvironment = context_.environment();
    const Arguments arguments = context_.arguments();
    auto loginShellPath = context_.loginShellPath;
    const std::chrono::milliseconds timeout = timeout_;
    const std::shared_ptr<Sessions> sessions = sessions_;
    const std::optional<std::string> found = co_await binary();
    if (!found) {
        throw ClientError::binaryNotFound();
    }
    const std::string binary = *found;

    auto failLaunch = [&binary](const std::string& text, const std::string& type) {
        Log::appServer().error("launch failed: " + text);
        DeveloperLog::eventRecord(
            "appserver.launch.fail", DeveloperLogLevel::error, category,
            {.provider = provider,
             .result = "failure",
             .message = text,
             .fields = {{"binary", binary}, {"error_type", type}, {"error_message", text}}});
        return ClientError::launchFailed(text);
    };

    // A relative path would run whatever file of that name the working
    // folder holds.
    if (binary.empty() || binary.front() != '/') {
        throw failLaunch("not an absolute executable path: \"" + binary + "\"", "RelativeExecutablePath");
    }

    std::optional<std::string> shellPath = co_await loginShellPath();
    Environment environment =
        CodexExecutableDiscovery::augmentedEnvironment(baseEnvironment, arguments, shellPath);

    if (sessions->closed) {
        throw ClientError::timeout();
    }
    auto session = std::make_shared<Session>();
    session->process = makeLaterDeleted<QProcess>();
    QProcess* child = session->process.get();
    ChildProcessGroup::placeInOwnGroup(*child);
    child->setProgram(QString::fromStdString(binary));
    child->setArguments({QStringLiteral("app-server")});
    child->setProcessEnvironment(toQt(environment));
    // Owned by the handle: it lives and goes with the child's handle.
    auto* output = new ChildOutputPipe(*child);
    if (!output->isOpen()) {
        throw failLaunch(output->error(), "PipeError");
    }
    auto* errors = new ChildOutputPipe(*child, ChildOutputPipe::Stream::standardError);
    if (!errors->isOpen()) {
        throw failLaunch(errors->error(), "PipeError");
    }
    session->standardErrorPipe = errors;

    WakeUp started;
    bool failedToStart = false;
    QObject::connect(child, &QProcess::started, [&started] { started.fire(); });
    auto startFailure = QObject::connect(child, &QProcess::errorOccurred,
                                         [&started, &failedToStart](QProcess::ProcessError error) {
                                             if (error == QProcess::FailedToStart) {
                                                 failedToStart = true;
                                                 started.fire();
                                             }
                                         });
    child->start(QIODevice::ReadWrite);
    output->closeWritingEnd();
    errors->closeWritingEnd();
    co_await started.wait();
    QObject::disconnect(child, &QProcess::started, nullptr, nullptr);
    QObject::disconnect(startFailure);
    if (failedToStart || child->state() != QProcess::Running) {
        throw failLaunch(child->errorString().toStdString(), "ProcessError");
    }

    const auto pid = static_cast<std::int64_t>(child->processId());
    session->pid = pid;
    session->clock = &clock;
    sessions->add(session);
    Log::appServer().debug("launched " + binary + " app-server pid=" + std::to_string(pid));
    DeveloperLog::eventRecord(
        "appserver.launch", DeveloperLogLevel::debug, category,
        {.provider = provider, .result = "success", .fields = {{"binary", binary}, {"pid", pid}}});

    // The handlers hold the session: it lives as long as the child's handle.
    QObject::connect(output, &ChildOutputPipe::readable, output,
                     [session, output] { session->readStandardOutput(*output); });
    output->watch();
    QObject::connect(errors, &ChildOutputPipe::readable, errors,
                     [session] { session->readStandardError(session); });
    errors->watch();
    QObject::connect(child, &QProcess::finished, child,
                     [session, output](int exitCode, QProcess::ExitStatus exitStatus) {
                         // How the child ended is for the developer: the user
                         // reads only that the app server ended.
                         const bool crashed = exitStatus == QProcess::CrashExit;
                         DeveloperLog::eventRecord(
                             "appserver.exit", DeveloperLogLevel::debug, category,
                             {.provider = provider,
                              .fields = {{"pid", session->pid},
                                         {"exit_status", crashed ? "crashed" : "exited"},
                                         {"exit_code", static_cast<std::int64_t>(crashed ? -1 : exitCode)}}});
                         session->readStandardOutput(*output);
                         session->readStandardError(session);
                         session->ended = true;
                         session->notify();
                     });

    std::exception_ptr failure;
    JSONRPCResponse answer;
    try {
        send(*session, JSONRPCRequest::make("init", "initialize", InitializeParams::standard()));
        JSONRPCResponse initialized = co_await waitForResponse(session, "init", timeout, clock, stop);
        if (initialized.error) {
            throw ClientError::initializeFailed(initialized.error->message);
        }
        std::string callID = "call-" + DeveloperLog::newUUID().substr(0, 8);
        send(*session, JSONRPCRequest{"2.0", callID, method, params});
        answer = co_await waitForResponse(session, callID, timeout, clock, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    session->wake = nullptr;
    ChildProcessStopper::stop(std::move(session->process), clock);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return answer;
}

QCoro::Task<std::optional<std::string>> AppServerClient::resolveBinary(ServiceClock& clock) {
    Environment environment = ProcessEnvironment::current();
    std::optional<std::string> override;
    if (auto value = environment.find("CODEX_BINARY"); value != environment.end()) {
        override = value->second;
    }
    std::string home;
    if (auto value = environment.find("HOME"); value != environment.end()) {
        home = value->second;
    }
    std::optional<std::string> shellAnswer = co_await LoginShell::run("command -v codex", environment, clock);
    if (shellAnswer && !CodexExecutableDiscovery::isExecutableFile(*shellAnswer)) {
        shellAnswer.reset();
    }
    co_return CodexExecutableDiscovery::resolveBinary(override, home, shellAnswer,
                                                      CodexExecutableDiscovery::isExecutableFile);
}

QCoro::Task<std::optional<std::string>> AppServerClient::loginShellPATH(ServiceClock& clock) {
    // Every caller runs on the thread that owns the clients.
    struct Cache {
        bool computed = false;
        bool computing = false;
        std::optional<std::string> value;
        std::vector<WakeUp*> waiters;
    };
    static Cache cache;
    // Every answer is a copy: QCoro's co_return moves from an lvalue it is
    // handed, which would empty the cache for the next caller.
    if (cache.computed) {
        co_return std::optional<std::string>(cache.value);
    }
    if (cache.computing) {
        WakeUp wake;
        cache.waiters.push_back(&wake);
        co_await wake.wait();
        co_return std::optional<std::string>(cache.value);
    }
    cache.computing = true;
    std::optional<std::string> path =
        co_await LoginShell::run("printf %s \"$PATH\"", ProcessEnvironment::current(), clock);
    cache.value = path && !path->empty() ? path : std::nullopt;
    cache.computed = true;
    cache.computing = false;
    for (WakeUp* waiter : std::exchange(cache.waiters, {})) {
        waiter->fire();
    }
    co_return std::optional<std::string>(cache.value);
}

} // namespace tb
